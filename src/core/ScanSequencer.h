// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"

#include <functional>

class ModuleSilence;
class PortOutage;
class RunLog;
struct RunChoices;
class ScanTimers;
class SerialPort;
class TimeSource;
class WindowOperations;

// Reads the eight channels one after another, waits the sampling delay, then shows the
// readings and logs one row, scan after scan. It is a chain of one-shot timers: every
// handler stops its own timer and arms exactly one successor. While the port is lost,
// each channel step first has it opened again, once, without blocking.
class ScanSequencer {
public:
    // Shows a new status text; each is a sign of the scan's life.
    using ShowStatus = std::function<void(const QString &)>;

    ScanSequencer(LoggerState &state, const RunChoices &choices, ScanTimers &timers,
                  SerialPort &port, WindowOperations &display, ShowStatus showStatus, RunLog &log,
                  const TimeSource &clock, PortOutage &outage, ModuleSilence &silence);

    // The handlers of timer set k (1 to 8, for channel k - 1) and of TimerUser.
    void TimerConfigOut_Timer(int k);
    void TimerOutput_Timer(int k);
    void TimerInput_Timer(int k);
    void TimerUser_Timer();

private:
    LoggerState &m_state;
    const RunChoices &m_choices;
    ScanTimers &m_timers;
    SerialPort &m_port;
    WindowOperations &m_display;
    ShowStatus m_showStatus;
    RunLog &m_log;
    const TimeSource &m_clock;
    PortOutage &m_outage;
    ModuleSilence &m_silence;
};
