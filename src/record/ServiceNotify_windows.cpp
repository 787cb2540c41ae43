// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/ServiceNotify.h"

#include "service/EventLog.h"
#include "service/WindowsService.h"

// Windows has no notify socket: as a service the recorder tells the service manager its
// state, and from a console or a scheduled task nothing watches it.
ServiceNotify::ServiceNotify(const QProcessEnvironment &) {}

ServiceNotify::~ServiceNotify() = default;

void ServiceNotify::notice(const QByteArray &line)
{
    EventLog::report(line);
}

void ServiceNotify::send(const QByteArray &state)
{
    if (!WindowsService::isServing())
        return;
    if (state == "READY=1")
        WindowsService::running();
    else if (state == "STOPPING=1")
        WindowsService::stopPending();
}
