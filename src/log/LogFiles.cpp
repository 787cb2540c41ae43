// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFiles.h"

#include "format/LogFormat.h"

namespace {

using LogFormat::kLineEnd;

// Texts the operator typed go to the file in the system's 8-bit encoding.
QByteArray operatorText(const QString &text)
{
    return text.toLocal8Bit();
}

} // namespace

LogFiles::LogFiles(QString dataPath, QString backupPath, int maxKeptLines)
    : m_data(std::move(dataPath), maxKeptLines)
    , m_backup(std::move(backupPath), maxKeptLines)
{}

LogWriteResult LogFiles::appendStartBlock(const QString &testName, const QStringList &rangeTexts)
{
    QByteArray lines = LogFormat::kStartPrefix + operatorText(testName) + kLineEnd;
    lines += LogFormat::kHeaderLine;
    lines += kLineEnd;
    lines += LogFormat::kRangePrefix;
    for (int c = 0; c < rangeTexts.size(); ++c)
        lines += (c > 0 ? "," : "") + operatorText(rangeTexts[c]);
    lines += kLineEnd;
    const LogWriteResult result = appendToBoth(lines);
    if (!result.anyWritten()) {
        m_data.forget(lines);
        m_backup.forget(lines);
    }
    return result;
}

LogWriteResult LogFiles::appendDataRow(const QString &date, const QString &time,
                                       const std::array<QByteArray, kChannelCount> &values)
{
    QByteArray line = date.toLatin1() + "," + time.toLatin1();
    for (const QByteArray &value : values)
        line += "," + value;
    line += kLineEnd;
    return appendToBoth(line);
}

LogWriteResult LogFiles::appendStopLine(const QString &testName)
{
    return appendToBoth(LogFormat::kStopPrefix + operatorText(testName) + kLineEnd);
}

LogWriteResult LogFiles::writeKept()
{
    LogWriteResult result;
    result.data = m_data.writeKept(&result.dataNews);
    result.backup = m_backup.writeKept(&result.backupNews);
    return result;
}

LogWriteResult LogFiles::appendToBoth(const QByteArray &lines)
{
    LogWriteResult result;
    result.data = m_data.append(lines, &result.dataNews);
    result.backup = m_backup.append(lines, &result.backupNews);
    return result;
}
