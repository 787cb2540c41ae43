// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RunParser.h"

#include "format/LogFormat.h"
#include "viewlog/ReadPlatform.h"

#include <QDateTime>
#include <QFile>


RunParser::RunParser(RunSummary summary)
    : m_reader(summary.startOffset)
{
    m_data.summary = std::move(summary);
}

RunParser RunParser::following(RunSummary summary)
{
    RunParser parser(std::move(summary));
    const RunSummary &run = parser.m_data.summary;
    parser.m_reader = BlockReader::insideRun(run.endOffset, run.lastStamp);
    parser.m_seenStart = true;
    return parser;
}

bool RunParser::feedLine(const char *line, qsizetype size)
{
    if (m_closed)
        return false;
    const qint64 start = m_reader.bytesFed();
    return takeLine(m_reader.line(line, size, start, start + size + 1));
}

bool RunParser::takeLine(const BlockReader::Event &event)
{
    if (m_closed)
        return false;
    switch (event.kind) {
    case BlockReader::Kind::Start:
        if (!m_seenStart) {
            m_seenStart = true;
            return true;
        }
        m_closed = true;
        return false;
    case BlockReader::Kind::Stop:
        m_data.summary.stopped = true;
        m_closed = true;
        return false;
    case BlockReader::Kind::Row:
        break;
    default:
        return true;
    }
    RunRow row;
    row.stamp = event.stamp().toByteArray();
    if (row.stamp == m_lastStamp) {
        row.minuteMsecs = m_lastMinute;
    } else {
        row.minuteMsecs = minuteOf(row.stamp);
        m_lastStamp = row.stamp;
        m_lastMinute = row.minuteMsecs;
    }
    readingsOf(event, &row);
    if (m_data.rows.isEmpty())
        m_data.summary.firstStamp = row.stamp;
    m_data.summary.lastStamp = row.stamp;
    m_data.rows.append(std::move(row));
    m_data.summary.rows = m_data.rows.size();
    return true;
}

RunRow RunParser::rowOf(const BlockReader::Event &event)
{
    RunRow row;
    row.stamp = event.stamp().toByteArray();
    row.minuteMsecs = minuteOf(row.stamp);
    readingsOf(event, &row);
    return row;
}

qint64 RunParser::minuteOf(const QByteArray &stamp)
{
    const QDate date(stamp.mid(6, 4).toInt(), stamp.mid(0, 2).toInt(), stamp.mid(3, 2).toInt());
    const QTime time(stamp.mid(11, 2).toInt(), stamp.mid(14, 2).toInt());
    return QDateTime(date, time).toMSecsSinceEpoch();
}

void RunParser::readingsOf(const BlockReader::Event &event, RunRow *row)
{
    const auto readings = event.readings();
    for (int c = 0; c < kChannelCount; ++c)
        row->readings[size_t(c)] = readings[size_t(c)].toByteArray();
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
    // An unfinished last line is left unread: its end may still come.
    parser.m_reader.feed(bytes, [&](const BlockReader::Event &event) {
        if (!stopped && cancelled && ++lines % 4096 == 0)
            stopped = cancelled();
        if (!stopped)
            parser.takeLine(event);
    });
    return parser.take();
}
