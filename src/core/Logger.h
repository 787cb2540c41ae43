// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"
#include "core/ModuleSilence.h"
#include "core/RunControl.h"
#include "core/RunLog.h"
#include "core/ScanSequencer.h"
#include "core/ScanTimers.h"
#include "module/PortOutage.h"

#include <QObject>

class SerialPort;
class TimeSource;
class WindowOperations;

// The logger without its window: its state, the scan timers, the scan and run control,
// wired to a window, a serial port, a time source and the two log file paths.
class Logger {
public:
    struct Paths {
        QString dataFile;
        QString backupFile;
    };

    Logger(WindowOperations &window, SerialPort &port, TimeSource &timeSource, Paths paths);

    // Start-up: runs once when the main window is created, before the operator can act.
    void Form_Load();

    void Command1_Click();
    void Option12_Click();
    void Option13_Click();
    // See RunControl::setPortMayComeLater.
    void setPortMayComeLater(bool later) { m_runControl.setPortMayComeLater(later); }
    // As the program ends: one last attempt at lines a log file still owes.
    int flushKeptLines() { return m_log.flushKeptLines(); }
    // Waits at most `timeout` until every line handed to the log writer is done with and
    // reported; false when the disk has not answered.
    bool waitForLog(std::chrono::milliseconds timeout = RunLog::kCloseWait)
    {
        return m_log.waitForFiles(timeout);
    }
    RunLog &log() { return m_log; }

    const LoggerState &state() const { return m_state; }
    ScanTimers &timers() { return m_timers; }
    // The context for connections that call into the logger.
    QObject &connections() { return m_connections; }

private:
    // Whether the row in progress has an empty reading on a channel in use among its
    // first `channels`.
    bool rowHasGap(int channels) const;

    WindowOperations &m_window;
    SerialPort &m_port;
    Paths m_paths;
    LoggerState m_state;
    ScanTimers m_timers;
    RunLog m_log;
    PortOutage m_outage;
    ModuleSilence m_silence;
    ScanSequencer m_sequencer;
    RunControl m_runControl;
    // The context of every connection made for the logger: destroyed first, it cuts them
    // all before anything else of the logger goes, so no signal reaches a dead logger.
    QObject m_connections;
};
