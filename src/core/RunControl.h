// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"

class RunLog;
class ScanTimers;
class SerialPort;
class WindowOperations;

// Starts and stops runs from the one Start/Stop button.
class RunControl {
public:
    RunControl(LoggerState &state, ScanTimers &timers, SerialPort &port, WindowOperations &window,
               RunLog &log);

    void Command1_Click();

private:
    void start();
    void stop();

    LoggerState &m_state;
    ScanTimers &m_timers;
    SerialPort &m_port;
    WindowOperations &m_window;
    RunLog &m_log;
};
