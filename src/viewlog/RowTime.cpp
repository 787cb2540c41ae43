// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RowTime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <limits>

namespace {

constexpr qint64 kDayMsecs = 24LL * 3600 * 1000;
constexpr qint64 kJulianDayOfEpoch = 2440588; // 1970-01-01

// The written time counted as if the local time were UTC.
qint64 writtenMsecs(const RowStamp &row)
{
    const QDate date(row.year, row.month, row.day);
    if (!date.isValid())
        return 0;
    return (date.toJulianDay() - kJulianDayOfEpoch) * kDayMsecs
           + (row.hour * 60LL + row.minute) * 60000;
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
    return take(RowStamp::read(stamp.data(), stamp.size()).value_or(RowStamp()), clockBack);
}

ZonedMinute RowTime::take(const RowStamp &stamp, bool clockBack)
{
    const qint64 written = writtenMsecs(stamp);
    if (written >= m_plainFrom && written < m_plainUntil) {
        m_wentBack = false;
        return {written - m_plainOffset * 1000LL, m_plainOffset};
    }
    const ZonedMinute minute = ruled(written, clockBack);
    keepPlainAround(written, minute);
    return minute;
}

ZonedMinute RowTime::ruled(qint64 written, bool clockBack)
{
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

// The rule looks a day either side of a written time, which is less than a day from its
// instant: two days from the nearest transition, it gives the offset of the instant alone.
void RowTime::keepPlainAround(qint64 written, const ZonedMinute &minute)
{
    m_plainFrom = m_plainUntil = 0;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(minute.msecs, Qt::UTC);
    const QTimeZone::OffsetData previous = m_zone.previousTransition(at);
    const QTimeZone::OffsetData next = m_zone.nextTransition(at);
    const qint64 from = previous.atUtc.isValid()
                            ? previous.atUtc.toMSecsSinceEpoch() + 2 * kDayMsecs
                            : std::numeric_limits<qint64>::min() / 2;
    const qint64 until = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() - 2 * kDayMsecs
                                              : std::numeric_limits<qint64>::max() / 2;
    const qint64 offsetMsecs = minute.offsetSeconds * 1000LL;
    if (minute.msecs < from || minute.msecs >= until || written - minute.msecs != offsetMsecs)
        return;
    m_plainOffset = minute.offsetSeconds;
    m_plainFrom = from + offsetMsecs;
    m_plainUntil = until + offsetMsecs;
}
