// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "notice/NoticeText.h"

#include <QDateTime>
#include <QString>

#include <functional>

class PortOutage;
class SerialPort;

// Tells the operator when the module has sent not one byte for a whole scan (eight collect
// steps in a row, wherever the scan stood when it fell silent), and once more when bytes
// come again, with how long it was silent and how many rows have empty readings for it.
// Any byte counts as an answer, noise included. While the port is lost its own messages
// tell the story: the watch starts afresh once the port is back.
class ModuleSilence {
public:
    using Clock = std::function<QDateTime()>;
    using Tell = std::function<void(NoticeText::Level, const QString &)>;
    // Whether the row in progress has an empty reading on a channel in use among its first
    // `channels`: what the file will show of it.
    using RowGap = std::function<bool(int channels)>;

    ModuleSilence(const SerialPort &port, const PortOutage &outage, Clock now, Tell tell,
                  RowGap rowGap);

    // At every collect step, with whether anything at all was received for it, before its
    // reading is kept.
    void collected(bool heard)
    {
        ++m_stepsInScan;
        if (heard && m_quietSteps == 0)
            return; // the healthy path: nothing to count
        collectedSlow(heard);
    }
    // After the last channel's reading of a scan is taken.
    void scanRead();
    // At Stop: a silence ends with its run, untold.
    void reset();

private:
    void collectedSlow(bool heard);

    const SerialPort &m_port;
    const PortOutage &m_outage;
    Clock m_now;
    Tell m_tell;
    RowGap m_rowGap;
    int m_stepsInScan = 0;   // collect steps of the scan in progress
    int m_quietSteps = 0;    // collect steps in a row that received nothing
    QDateTime m_quietSince;  // the first of them
    bool m_told = false;     // the operator knows the module is silent
    int m_emptyRows = 0;     // rows logged since m_quietSince
    bool m_rowQuiet = false; // the row of the scan in progress has a reading the silence emptied
};
