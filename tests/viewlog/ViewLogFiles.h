// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "TestFiles.h"
#include "viewlog/BlockReader.h"
#include "viewlog/LogScanner.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// What the reading library's suites share: log files written into a folder of the suite's
// own, a run's block, and runs and reader events as text to compare.
inline const QByteArray kHeader = "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n";
inline const QByteArray kRangesK = ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                                   "Not Used\r\n";

inline QByteArray block(const QByteArray &name, const QByteArray &rows, bool stop = true)
{
    return "Start," + name + "\r\n" + kHeader + kRangesK + rows
           + (stop ? "Stop," + name + "\r\n" : QByteArray());
}

// A run as "name rows stopped skipped first..last".
inline QString describe(const RunSummary &run)
{
    return QStringLiteral("%1 %2 %3 %4 %5..%6")
        .arg(run.testName)
        .arg(run.rows)
        .arg(run.stopped ? "stopped" : "open")
        .arg(run.skipped)
        .arg(QString::fromLatin1(run.firstStamp), QString::fromLatin1(run.lastStamp));
}

// The events of the bytes, as "Kind start-end" with " back", " torn" and " outside" where
// they apply, fed in pieces of `piece` bytes (0: all at once).
inline QStringList eventsOf(const QByteArray &bytes, qsizetype piece)
{
    static const char *const kNames[] = {"Start", "Header",  "Range",  "Row",
                                         "Stop",  "Skipped", "TooLong"};
    QStringList events;
    const auto take = [&](const BlockReader::Event &e) {
        QString text = QStringLiteral("%1 %2-%3").arg(kNames[int(e.kind)]).arg(e.start).arg(e.end);
        if (e.clockBack)
            text += " back";
        if (e.torn)
            text += " torn";
        if (!e.inRun)
            text += " outside";
        if (e.kind != BlockReader::Kind::TooLong
            && e.line.size() + (e.torn ? 0 : 1) > e.end - e.start)
            text += " line longer than its offsets";
        events << text;
    };
    BlockReader reader;
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(1, bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += step)
        reader.feed(bytes.constData() + at, qMin(step, bytes.size() - at), take);
    reader.finish(take);
    return events;
}

inline QStringList describeAll(const QList<RunSummary> &runs)
{
    QStringList all;
    for (const RunSummary &run : runs)
        all << describe(run);
    return all;
}

class ViewLogFiles {
protected:
    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QString("f%1.txt").arg(++m_files));
        writeAll(path, bytes);
        return path;
    }
    QTemporaryDir m_dir;
    int m_files = 0;
};
