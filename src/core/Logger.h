// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"
#include "core/ModuleSilence.h"
#include "core/RunChoices.h"
#include "core/RunControl.h"
#include "core/RunLog.h"
#include "core/ScanSequencer.h"
#include "core/ScanTimers.h"
#include "core/WindowOperations.h"
#include "module/PortOutage.h"

#include <QObject>

class SerialPort;
class TimeSource;

// The logger without a front end: its state, the scan timers, the scan and the runs, wired
// to a serial port, a time source and the two log file paths. Each front end calls it to
// start up, choose the port, start a run with its choices and stop it; it shows the run on
// the display it is given, if any, and tells its notices and the scan's signs of life.
class Logger : public QObject {
    Q_OBJECT
public:
    struct Paths {
        QString dataFile;
        QString backupFile;
    };

    // Without a display, nothing is shown: the run goes on all the same.
    Logger(SerialPort &port, TimeSource &timeSource, Paths paths,
           WindowOperations *display = nullptr);
    ~Logger() override;

    // Start-up: runs once, before a front end lets anyone act.
    void startUp();
    // Start with the run's choices, or stop; each does nothing when the run already is so.
    void start(const RunChoices &choices);
    void stop();
    // The serial port number (1 or 2) the next Start opens.
    void choosePort(int portNumber);
    bool isRunning() const { return m_state.isRunning(); }
    // The reading display of channel c as the last end of scan left it: what the row holds.
    const QByteArray &displayedReading(int channel) const { return m_state.Displayed.at(channel); }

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

signals:
    // A failure or a recovery to tell the operator, without stopping the scan.
    void notice(NoticeText::Level level, const QString &message);
    // Lines lost as the program ends, told once nothing else can be shown.
    void noticeAtExit(const QString &message);
    // A new status: the scan is alive. A watchdog is fed from it.
    void scanStepped();
    // A data row handed to the log files: its stamp, and the readings as displayed, which
    // are the row's texts.
    void rowLogged(const RowStamp &stamp, const std::array<QByteArray, kChannelCount> &readings);

private:
    void showStatus(const QString &text);
    Notices notices();
    // Whether the row in progress has an empty reading on a channel in use among its
    // first `channels`.
    bool rowHasGap(int channels) const;

    WindowOperations m_noDisplay;
    WindowOperations &m_display;
    SerialPort &m_port;
    Paths m_paths;
    LoggerState m_state;
    RunChoices m_choices;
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
