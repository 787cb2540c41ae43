// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "notice/NoticeText.h"
#include "record/RecordSettings.h"
#include "record/ServiceNotify.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

class AlarmHook;
class Logger;
class MappedSerialPort;
class RecorderAlarms;
class TimeSource;

// The logger without a window, for runs nobody watches: it starts a run with its
// settings' choices as soon as it starts, logs until it is asked to stop, then closes the
// run with a stop line. A port that is missing at start is waited for as a lost one; only
// files that another logger holds end it. Its notices go to standard error, one line each,
// with the level prefix the journal reads.
class Recorder : public QObject {
    Q_OBJECT
public:
    // Exit statuses.
    static constexpr int kStopped = 0;
    static constexpr int kFailed = 1;
    static constexpr int kBadSettings = 2;
    static constexpr int kFilesHeld = 3;
    // How long a run that could not start waits before it tries again.
    static constexpr std::chrono::milliseconds kStartRetry{10000};

    Recorder(RecordSettings settings, std::unique_ptr<MappedSerialPort> port,
             std::unique_ptr<TimeSource> timeSource, const QProcessEnvironment &environment,
             std::FILE *messages = stderr);
    ~Recorder() override;

    void start();
    // Writes the stop line, waits for the writer, then finishes with kStopped.
    void stop(const QString &why);
    AlarmHook *alarmHook() const { return m_hook; }

    // One notice as the journal reads it: "<3>", "<4>" or "<6>", then the text on one line.
    static QByteArray messageLine(NoticeText::Level level, const QString &text);

signals:
    void finished(int status);

private:
    void tryStart();
    void tell(NoticeText::Level level, const QString &text);
    void tellLines(const QString &text);
    void scanStepped();

    RecordSettings m_settings;
    std::unique_ptr<TimeSource> m_timeSource; // outlives the port and the timers
    std::unique_ptr<MappedSerialPort> m_port;
    std::FILE *m_messages;
    ServiceNotify m_notify;
    std::unique_ptr<Logger> m_logger;
    AlarmHook *m_hook = nullptr;
    std::unique_ptr<RecorderAlarms> m_alarms;
    QTimer m_retry;
    QTimer m_keepAlive;
    std::chrono::steady_clock::time_point m_lastAlive;
    std::chrono::steady_clock::time_point m_lastStep; // the scan's last sign of life
    bool m_retrying = false;
    QSet<QString> m_toldWhileStarting;
    bool m_stopping = false;
};
