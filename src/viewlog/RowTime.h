// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/RowStamp.h"

#include <QByteArrayView>
#include <QString>
#include <QTimeZone>

// A row's minute as a true instant and the zone's offset then.
struct ZonedMinute {
    qint64 msecs = 0; // since the epoch, UTC
    int offsetSeconds = 0;

    // "2026-10-25T02:30+02:00": the local time in the zone, with its offset.
    QString iso() const;
    bool operator==(const ZonedMinute &other) const
    {
        return msecs == other.msecs && offsetSeconds == other.offsetSeconds;
    }
};

// The one rule for the time of a row: the file holds local times without an offset,
// read here in one time zone, row after row of a run in file order. A time the zone
// passes twice (the hour repeated when the clocks go back) is the first pass until a
// clock-back (the reader's mark of a row earlier than the one before it), and the second
// pass from there to the end of the repeated hour; a time the zone skips (the hour lost
// when the clocks go forward) is read with the offset before the gap, which lands it
// after the gap, so that no time that never was is produced.
class RowTime {
public:
    explicit RowTime(QTimeZone zone = QTimeZone::systemTimeZone());

    // The next row's time, its stamp as the file holds it, and whether the
    // reader marked it as a clock-back.
    ZonedMinute take(QByteArrayView stamp, bool clockBack);
    ZonedMinute take(const RowStamp &stamp, bool clockBack);
    // A new run: what came before says nothing about its rows.
    void reset();
    const QTimeZone &zone() const { return m_zone; }

private:
    ZonedMinute ruled(qint64 written, bool clockBack);
    void keepPlainAround(qint64 written, const ZonedMinute &minute);

    QTimeZone m_zone;
    bool m_wentBack = false; // the clock went back inside the repeated hour being read
    // Written times (counted as if the local time were UTC) that lie so far from the
    // zone's transitions that the rule gives them this one offset: the rows of all but a
    // few days a year, taken without asking the zone.
    qint64 m_plainFrom = 0;
    qint64 m_plainUntil = 0;
    int m_plainOffset = 0;
};
