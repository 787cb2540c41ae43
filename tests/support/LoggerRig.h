// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "FakeWindow.h"
#include "LogFolder.h"
#include "ScanLengths.h"
#include "SimulatedSerialPort.h"
#include "TestFiles.h"
#include "VirtualTime.h"
#include "core/Logger.h"

#include <QTest>

#include <type_traits>
#include <utility>

// The logger core wired to a fake window, the serial port it is given and real files in
// a fresh folder, with virtual timers. Start-up has run. The port is made from the given
// arguments, preceded by the rig's virtual time where the port takes one.
template <typename Port> class LoggerRigOn : public LogFolder {
public:
    template <typename... PortArgs>
    explicit LoggerRigOn(TimeSource *clock, PortArgs &&...portArgs)
        : port(makePort(time, std::forward<PortArgs>(portArgs)...))
        , logger(port, clock ? *clock : time, paths(), &window)
    {
        window.attach(logger);
        window.Form_Load();
        // The files as each step leaves them: every line the step handed to the log
        // writer is written and reported before time moves on.
        time.setAfterEachFiring([this] { settleLog(); });
    }

    void click()
    {
        window.Command1_Click();
        settleLog();
    }
    void settleLog() { QVERIFY2(logger.waitForLog(), "the log writer did not finish within 10 s"); }
    bool running() const { return logger.state().isRunning(); }
    // Advances until the data file holds `count` rows in all, at most `limit` ms.
    bool runUntilRows(int count, qint64 limit = 3600 * 1000)
    {
        // The row is written as TimerUser fires; counting the display writes avoids
        // reading the files at every step.
        const int target = window.readingWrites + (count - rows()) * kChannelCount;
        return time.advanceUntil([&] { return window.readingWrites >= target; }, limit);
    }

    VirtualTime time;
    FakeWindow window;
    Port port;
    Logger logger;

private:
    template <typename... PortArgs> static Port makePort(VirtualTime &time, PortArgs &&...portArgs)
    {
        if constexpr (std::is_constructible_v<Port, VirtualTime &, PortArgs...>)
            return Port(time, std::forward<PortArgs>(portArgs)...);
        else
            return Port(std::forward<PortArgs>(portArgs)...);
    }
};

// The rig on the simulated module in-process, with the given faults.
class LoggerRig : public LoggerRigOn<SimulatedSerialPort> {
public:
    explicit LoggerRig(SimulatorFaults faults = {}, TimeSource *clock = nullptr)
        : LoggerRigOn(clock, faults)
    {}
};

// Fails the test, saying why, when a rig's or a folder's files have no place.
#define QVERIFY_LOG_FOLDER(folder) QVERIFY2((folder).isValid(), qPrintable((folder).errorString()))
