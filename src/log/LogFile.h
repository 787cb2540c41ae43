// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "log/FileAppend.h"

#include <QByteArray>
#include <QString>

// What an append to one file has to tell beyond its success.
struct KeptLinesNews {
    int writtenLate = 0;     // kept lines this append wrote first: the file has caught up
    qint64 givenUp = 0;      // with writtenLate: lines given up while the file failed
    QByteArray firstGivenUp; // set when this append reached the bound: the oldest line given up
};

// One log file that catches up: the lines it could not take are kept, in order, and
// written before the next line, all as one append, so each line lands whole and once.
// Before its first append in this program run, a file whose last line was cut short
// gets that line ended first, so the new line starts on a line of its own.
class LogFile {
public:
    // A week of rows with scans back to back (8 x 1060 ms + 1 ms), and some to spare.
    static constexpr int kMaxKeptLines = 75000;

    explicit LogFile(QString path, int maxKeptLines = kMaxKeptLines);

    // Appends whole lines, each ending in CR LF, after whatever this file still owes.
    // When that fails the lines are kept for the next append.
    FileWriteResult append(const QByteArray &lines, KeptLinesNews *news = nullptr);
    // Takes back lines the last append kept, when they must not be written after all.
    void forget(const QByteArray &lines);
    // One more attempt at the kept lines alone.
    FileWriteResult writeKept(KeptLinesNews *news = nullptr);

    const QString &path() const { return m_path; }
    int keptLines() const { return m_keptCount; }
    qint64 keptBytes() const { return m_kept.size(); }

private:
    FileWriteResult write(KeptLinesNews *news, int newLines);
    void giveUpOldest(KeptLinesNews *news);

    QString m_path;
    int m_maxKeptLines;
    QByteArray m_kept; // every kept line, oldest first, each with its CR LF
    int m_keptCount = 0;
    qint64 m_givenUp = 0;
    bool m_tailChecked = false;
};
