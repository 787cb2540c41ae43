// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RowTime.h"

#include "format/RowStamp.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

constexpr qint64 kDayMsecs = 24LL * 3600 * 1000;

qint64 writtenMsecs(QByteArrayView stamp)
{
    const RowStamp row = RowStamp::read(stamp.data(), stamp.size()).value_or(RowStamp());
    return QDateTime(row.date(), row.time(), Qt::UTC).toMSecsSinceEpoch();
}

int offsetAt(const QTimeZone &zone, qint64 msecs)
{
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
}

} // namespace

QString ZonedMinute::iso() const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs + offsetSeconds * 1000LL,
                                                           Qt::UTC);
    const int minutes = qAbs(offsetSeconds) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm"))
           + (offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

RowTime::RowTime(QTimeZone zone)
    : m_zone(std::move(zone))
{
}

void RowTime::reset()
{
    m_wentBack = false;
}

ZonedMinute RowTime::take(QByteArrayView stamp, bool clockBack)
{
    const qint64 written = writtenMsecs(stamp);
    // The offsets a day either side: a zone changes its offset at most once in between.
    const int before = offsetAt(m_zone, written - kDayMsecs);
    const int after = offsetAt(m_zone, written + kDayMsecs);
    const bool asBefore = offsetAt(m_zone, written - before * 1000LL) == before;
    const bool asAfter = offsetAt(m_zone, written - after * 1000LL) == after;
    const bool repeated = asBefore && asAfter && before != after;
    if (!repeated)
        m_wentBack = false;
    else if (clockBack)
        m_wentBack = true;

    int offset = before;
    if (repeated)
        offset = m_wentBack ? after : before;
    else if (!asBefore && asAfter)
        offset = after;
    // In a gap neither fits: the offset before it, and the instant names a time after it.
    ZonedMinute minute;
    minute.msecs = written - offset * 1000LL;
    minute.offsetSeconds = offsetAt(m_zone, minute.msecs);
    return minute;
}
