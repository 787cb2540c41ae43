// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "FakeWindow.h"
#include "LogFolder.h"
#include "core/Logger.h"
#include "module/SystemSerialPort.h"
#include "platform/SystemTimeSource.h"
#include "sim/PtyModule.h"

#include <memory>

// The logger core on the program's own timers and serial port, against the simulated
// module on a pseudo-terminal, writing real files; start-up has run. Without a
// pseudo-terminal there is no logger, and `error` says why.
class RealTimeRig {
public:
    explicit RealTimeRig(SimulatorFaults faults = {})
        : module(faults)
    {
        if (!module.open(&error))
            return;
        port = std::make_unique<SystemSerialPort>(QMap<int, QString>{{1, module.devicePath()}});
        logger = std::make_unique<Logger>(*port, time, folder.paths(), &window);
        window.attach(*logger);
        window.Form_Load();
    }

    PtyModule module;
    QString error;
    LogFolder folder;
    FakeWindow window;
    SystemTimeSource time;
    std::unique_ptr<SystemSerialPort> port;
    std::unique_ptr<Logger> logger;
};
