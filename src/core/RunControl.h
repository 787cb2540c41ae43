// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"
#include "core/Notices.h"
#include "core/ScanSequencer.h"

class PortOutage;
class RunLog;
class ScanTimers;
class SerialPort;
class WindowOperations;
struct RunChoices;

// Starts a run with the operator's choices and stops it.
class RunControl {
public:
    RunControl(LoggerState &state, RunChoices &choices, ScanTimers &timers, SerialPort &port,
               WindowOperations &display, ScanSequencer::ShowStatus showStatus, RunLog &log,
               PortOutage &outage, Notices::Tell tell);

    // Both leave the run as it is when it is already started or stopped.
    void start(const RunChoices &choices);
    void stop();
    // A run whose port cannot be opened at Start goes on as if the port were lost, instead
    // of not starting: for a logger nobody watches, whose adapter may come late.
    void setPortMayComeLater(bool later) { m_portMayComeLater = later; }

private:
    LoggerState &m_state;
    RunChoices &m_choices;
    ScanTimers &m_timers;
    SerialPort &m_port;
    WindowOperations &m_display;
    ScanSequencer::ShowStatus m_showStatus;
    RunLog &m_log;
    PortOutage &m_outage;
    Notices::Tell m_tell;
    bool m_portMayComeLater = false;
};
