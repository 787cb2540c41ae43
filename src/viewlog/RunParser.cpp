// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RunParser.h"

#include "format/LogFormat.h"
#include "format/RowStamp.h"
#include "viewlog/LogLines.h"
#include "viewlog/ReadPlatform.h"

#include <QFile>

#include <algorithm>
#include <cstring>

// Turns the lines of one run into rows, either from the file in blocks or line by line while the
// run is followed. Both ways pass each line through the BlockReader to takeLine, which times the
// row, appends it and keeps the summary's stamps and count in step. Lines must come in file order,
// since the offset, the last stamp and the RowTime state carry over from one to the next. Once a
// stop line or the next run's start line has closed the parser, it takes nothing more.
RunParser::RunParser(RunSummary summary, QTimeZone zone)
    : m_reader(summary.startOffset)
    , m_time(std::move(zone))
{
    m_data.summary = std::move(summary);
}

RunParser RunParser::following(RunSummary summary, QTimeZone zone)
{
    RunParser parser(std::move(summary), std::move(zone));
    // The argument has been moved from by now, so the run's end is read from the parser's own
    // copy.
    const RunSummary &run = parser.m_data.summary;
    parser.m_reader = BlockReader::insideRun(run.endOffset, run.lastStamp);
    // The run's own start line lies behind; the next one seen must close the run.
    parser.m_seenStart = true;
    return parser;
}

bool RunParser::feedLinesInto(const QByteArray &lines, RunRows *rows)
{
    bool open = true;
    LogLines::forEachLine(lines, [&](const char *line, qsizetype size) {
        if (!open)
            return;
        // A line that is no row leaves the count as it was, so nothing is passed on for it.
        const qsizetype rowsTaken = m_data.rows.size();
        open = feedLine(line, size);
        if (m_data.rows.size() > rowsTaken)
            rows->appendRow(m_data.rows, m_data.rows.size() - 1);
    });
    return open;
}

bool RunParser::feedLine(const char *line, qsizetype size)
{
    if (m_closed)
        return false;
    // The line comes without its end, so one byte is added for it to keep the offsets those of the
    // file.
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
    const char *line = event.line.data();
    // Rows with the same stamp share one instant, so RowTime is asked only when the stamp changes.
    // A row marked as a clock-back is earlier than the one before it, so its stamp differs and the
    // mark still gets there. Empty rows also count as a change, as after eachBlock took them.
    const bool newMinute =
        m_data.rows.isEmpty() || std::memcmp(line, m_lastStamp.data(), m_lastStamp.size()) != 0;
    if (newMinute) {
        m_lastMinute = m_time.take(RowStamp::readChecked(line), event.clockBack).msecs;
        std::memcpy(m_lastStamp.data(), line, m_lastStamp.size());
    }
    RunRows::Fields fields;
    const auto readings = event.readings();
    for (int c = 0; c < kChannelCount; ++c)
        fields[size_t(c)] = {readings[size_t(c)].data(), readings[size_t(c)].size()};
    m_data.rows.append(line, m_lastMinute, fields);
    // Counts rows fed, not rows held: after eachBlock empties the rows, the first stamp must stay.
    if (++m_rowsFed == 1)
        m_data.summary.firstStamp = QByteArray(line, LogFormat::kStampLength);
    if (newMinute)
        m_data.summary.lastStamp = QByteArray(line, LogFormat::kStampLength);
    m_data.summary.rows = m_rowsFed;
    return true;
}

RunRow RunParser::rowOf(const BlockReader::Event &event, qint64 minuteMsecs)
{
    RunRow row;
    row.stamp = event.stamp().toByteArray();
    row.minuteMsecs = minuteMsecs;
    readingsOf(event, &row);
    return row;
}

void RunParser::readingsOf(const BlockReader::Event &event, RunRow *row)
{
    const auto readings = event.readings();
    for (int c = 0; c < kChannelCount; ++c)
        row->readings[size_t(c)] = readings[size_t(c)].toByteArray();
}

RunData RunParser::readRun(const QString &path, const RunSummary &summary, QString *error,
                           const std::function<bool()> &cancelled,
                           const std::function<void(RunRows &rows)> &eachBlock,
                           const RowProgress &progress)
{
    RunParser parser(summary);
    QFile file;
    if (!ReadPlatform::openShared(file, path) || !file.seek(summary.startOffset)) {
        if (error)
            *error = file.errorString();
        return parser.take();
    }
    if (!eachBlock)
        parser.m_data.rows.reserve(qsizetype(summary.rows));
    // Read in blocks, so that the run's bytes are never held whole beside its rows. An
    // unfinished last line is left unread: its end may still come.
    constexpr qint64 kBlockBytes = qint64(1) << 20;
    qint64 left = summary.endOffset - summary.startOffset;
    QByteArray block(qsizetype(std::min(left, kBlockBytes)), Qt::Uninitialized);
    while (left > 0) {
        if (cancelled && cancelled())
            break;
        const qint64 got = file.read(block.data(), std::min(left, kBlockBytes));
        // Zero bytes means the file ends before the summary's end offset: the rows so far are
        // returned without an error.
        if (got <= 0) {
            if (got < 0 && error)
                *error = file.errorString();
            break;
        }
        left -= got;
        // The answer of takeLine can be dropped, as a closed parser refuses the lines that follow.
        parser.m_reader.feed(block.constData(), qsizetype(got),
                             [&](const BlockReader::Event &event) { parser.takeLine(event); });
        if (eachBlock)
            eachBlock(parser.m_data.rows);
        if (progress && !progress(qsizetype(parser.m_rowsFed)))
            break;
    }
    return parser.take();
}
