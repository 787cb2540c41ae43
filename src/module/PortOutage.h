// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "module/SerialPort.h"
#include "notice/NoticeText.h"

#include <QDateTime>
#include <QString>

#include <functional>

// Keeps a run going through a lost serial port: once the port has failed, every channel
// step first tries one non-blocking open of the same device with the same settings, so
// the readings come back by themselves with the device. The operator is told once when
// the port is lost, once when it is back (how long it was gone, how many rows had empty
// readings), and once for each new reason a reopen fails for other than the device being
// absent; nothing per attempt.
class PortOutage {
public:
    using Clock = std::function<QDateTime()>;
    using Tell = std::function<void(NoticeText::Level, const QString &)>;
    // Whether the row in progress has an empty reading on a channel in use among its first
    // `channels`: what the file will show of it.
    using RowGap = std::function<bool(int channels)>;

    PortOutage(SerialPort &port, Clock now, Tell tell, RowGap rowGap);

    // The port's failed(): its owner connects it, in a context that dies with the owner.
    void portFailed(const QString &message);
    // A run that starts without its port: an outage from the start, told with the
    // failure's message, and tried again at every channel step as a lost port is.
    void openFailed(const SerialPort::OpenResult &opened);

    // At the start of every channel step, before its command goes out.
    void channelStep();
    // What the channel step received, as its reading is to be cut from it. In the step in
    // which the port opened again, the module may not have taken the step's configuration
    // (a line that comes up can lose its first bytes), and would answer the read in the
    // range it had before: unless the module acknowledged that configuration, the step's
    // reply is none, and its row counts as one with empty readings.
    QByteArray replyOfStep(const QByteArray &received);
    // After the last channel's reading of a scan is taken: its row's readings are all in.
    void scanRead();
    // At Stop: an outage ends with its run, untold; nothing more is tried.
    void reset();
    bool isLost() const { return m_lost; }

private:
    void tellBack(int channelsRead);

    SerialPort &m_port;
    Clock m_now;
    Tell m_tell;
    RowGap m_rowGap;
    bool m_lost = false;
    QDateTime m_lostAt;
    int m_emptyRows = 0;         // rows logged with readings the outage emptied
    bool m_rowMissed = false;    // the row of the scan in progress has such readings
    bool m_betweenScans = false; // in the end-of-scan wait: every reading of the row is in
    int m_stepsInScan = 0;       // channel steps begun in the scan in progress
    bool m_backUntold = false;   // reopened; told once it has lasted a step
    bool m_reopenedInStep = false; // the port opened again in the channel step in progress
    QDateTime m_backAt;
    SerialPort::OpenFailure m_toldFailure = SerialPort::OpenFailure::None; // the last one told
};
