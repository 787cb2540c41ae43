// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/ServiceNotify.h"

// Windows has no notify socket: a scheduled task starts the recorder and watches nothing.
ServiceNotify::ServiceNotify(const QProcessEnvironment &) {}

ServiceNotify::~ServiceNotify() = default;

void ServiceNotify::send(const QByteArray &) {}
