// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RunParser.h"

#include "format/LogFormat.h"
#include "viewlog/LogLines.h"
#include "viewlog/ReadPlatform.h"

#include <QDateTime>
#include <QFile>

#include <cstring>

RunParser::RunParser(RunSummary summary)
{
    m_data.summary = std::move(summary);
}

bool RunParser::feedLine(const char *line, qsizetype size)
{
    if (m_closed)
        return false;
    switch (LogLines::classify(line, size)) {
    case LogLines::Kind::Start:
        if (!m_seenStart) {
            m_seenStart = true;
            return true;
        }
        m_closed = true;
        return false;
    case LogLines::Kind::Stop:
        m_data.summary.stopped = true;
        m_closed = true;
        return false;
    case LogLines::Kind::Row:
        break;
    default:
        return true;
    }
    m_seenStart = true;
    RunRow row;
    row.stamp = QByteArray(line, LogFormat::kStampLength);
    if (row.stamp == m_lastStamp) {
        row.minuteMsecs = m_lastMinute;
    } else {
        const QDate date(row.stamp.mid(6, 4).toInt(), row.stamp.mid(0, 2).toInt(),
                         row.stamp.mid(3, 2).toInt());
        const QTime time(row.stamp.mid(11, 2).toInt(), row.stamp.mid(14, 2).toInt());
        row.minuteMsecs = QDateTime(date, time).toMSecsSinceEpoch();
        m_lastStamp = row.stamp;
        m_lastMinute = row.minuteMsecs;
    }
    const char *p = line + LogFormat::kStampLength;
    const char *end = line + size;
    for (int c = 0; c < kChannelCount && p < end; ++c) {
        ++p; // the comma before the field
        const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        const char *fieldEnd = comma ? comma : end;
        row.readings[size_t(c)] = QByteArray(p, fieldEnd - p);
        p = fieldEnd;
    }
    if (m_data.rows.isEmpty())
        m_data.summary.firstStamp = row.stamp;
    m_data.summary.lastStamp = row.stamp;
    m_data.rows.append(std::move(row));
    m_data.summary.rows = m_data.rows.size();
    return true;
}

RunData RunParser::readRun(const QString &path, const RunSummary &summary, QString *error,
                           const std::function<bool()> &cancelled)
{
    RunParser parser(summary);
    QFile file;
    if (!ReadPlatform::openShared(file, path) || !file.seek(summary.startOffset)) {
        if (error)
            *error = file.errorString();
        return parser.take();
    }
    const QByteArray bytes = file.read(summary.endOffset - summary.startOffset);
    file.close();
    parser.m_data.rows.reserve(qsizetype(summary.rows));
    bool stopped = false;
    qsizetype lines = 0;
    const qsizetype whole =
        LogLines::forEachLine(bytes, [&](const char *line, qsizetype size) {
            if (!stopped && cancelled && ++lines % 4096 == 0)
                stopped = cancelled();
            if (!stopped)
                parser.feedLine(line, size);
        });
    Q_UNUSED(whole);
    return parser.take();
}
