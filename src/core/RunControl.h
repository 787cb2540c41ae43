// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"

class PortOutage;
class RunLog;
class ScanTimers;
class SerialPort;
class WindowOperations;

// Starts and stops runs from the one Start/Stop button.
class RunControl {
public:
    RunControl(LoggerState &state, ScanTimers &timers, SerialPort &port, WindowOperations &window,
               RunLog &log, PortOutage &outage);

    void Command1_Click();
    // A run whose port cannot be opened at Start goes on as if the port were lost, instead
    // of not starting: for a logger nobody watches, whose adapter may come late.
    void setPortMayComeLater(bool later) { m_portMayComeLater = later; }

private:
    void start();
    void stop();

    LoggerState &m_state;
    ScanTimers &m_timers;
    SerialPort &m_port;
    WindowOperations &m_window;
    RunLog &m_log;
    PortOutage &m_outage;
    bool m_portMayComeLater = false;
};
