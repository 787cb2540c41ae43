// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RunParser.h"

#include "format/LogFormat.h"
#include "viewlog/LogLines.h"
#include "viewlog/ReadPlatform.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <cstring>
#include <limits>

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
    const bool newMinute = m_data.rows.isEmpty()
                           || std::memcmp(line, m_lastStamp.data(), m_lastStamp.size()) != 0;
    if (newMinute) {
        const auto number = [line](int at, int digits) {
            int n = 0;
            for (int i = at; i < at + digits; ++i)
                n = n * 10 + (line[i] - '0');
            return n;
        };
        const QDate date(number(6, 4), number(0, 2), number(3, 2));
        const QTime time(number(11, 2), number(14, 2));
        m_lastMinute = m_moments.of(date, time);
        std::memcpy(m_lastStamp.data(), line, m_lastStamp.size());
    }
    RunRows::Fields fields;
    const char *p = line + LogFormat::kStampLength;
    const char *end = line + size;
    for (int c = 0; c < kChannelCount && p < end; ++c) {
        ++p; // the comma before the field
        const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        const char *fieldEnd = comma ? comma : end;
        fields[size_t(c)] = {p, fieldEnd - p};
        p = fieldEnd;
    }
    m_data.rows.append(line, m_lastMinute, fields);
    if (++m_rowsFed == 1)
        m_data.summary.firstStamp = QByteArray(line, LogFormat::kStampLength);
    if (newMinute)
        m_data.summary.lastStamp = QByteArray(line, LogFormat::kStampLength);
    m_data.summary.rows = m_rowsFed;
    return true;
}

qint64 RunParser::LocalMoments::of(const QDate &date, const QTime &time)
{
    constexpr qint64 kDayMsecs = 86400000;
    const qint64 written = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    if (m_valid && written - m_offsetMsecs >= m_safeFrom && written - m_offsetMsecs < m_safeUntil)
        return written - m_offsetMsecs;
    const qint64 moment = QDateTime(date, time).toMSecsSinceEpoch();
    // Kept only a day away from the zone's transitions, and only where the zone agrees.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC);
    m_offsetMsecs = written - moment;
    m_valid = zone.isValid() && qint64(zone.offsetFromUtc(at)) * 1000 == m_offsetMsecs;
    const QTimeZone::OffsetData before = zone.previousTransition(at);
    const QTimeZone::OffsetData after = zone.nextTransition(at);
    m_safeFrom = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() + kDayMsecs
                                        : std::numeric_limits<qint64>::min();
    m_safeUntil = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() - kDayMsecs
                                        : std::numeric_limits<qint64>::max();
    return moment;
}

RunData RunParser::readRun(const QString &path, const RunSummary &summary, QString *error,
                           const std::function<bool()> &cancelled,
                           const std::function<void(RunRows &rows)> &eachBlock)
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
    // Read in blocks, so that the run's bytes are never held whole beside its rows.
    constexpr qint64 kBlockBytes = qint64(1) << 20;
    qint64 left = summary.endOffset - summary.startOffset;
    QByteArray block;
    while (left > 0) {
        if (cancelled && cancelled())
            break;
        const qsizetype kept = block.size();
        const qint64 wanted = std::min(left, kBlockBytes);
        block.resize(kept + qsizetype(wanted));
        const qint64 got = file.read(block.data() + kept, wanted);
        if (got <= 0) {
            if (got < 0 && error)
                *error = file.errorString();
            block.resize(kept);
            break;
        }
        block.resize(kept + qsizetype(got));
        left -= got;
        const qsizetype whole = LogLines::forEachLine(
            block, [&](const char *line, qsizetype size) { parser.feedLine(line, size); });
        block.remove(0, whole);
        if (eachBlock)
            eachBlock(parser.m_data.rows);
    }
    return parser.take();
}
