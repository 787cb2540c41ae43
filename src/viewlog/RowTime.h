// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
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
// read here in one time zone, row after row in file order. A time the zone passes twice
// (the hour repeated when the clocks go back) is the first pass until the rows go back
// in time, and the second pass from that clock-back on; a time the zone skips (the hour
// lost when the clocks go forward) is read with the offset before the gap, which lands
// it after the gap, so that no time that never was is produced.
class RowTime {
public:
    explicit RowTime(QTimeZone zone = QTimeZone::systemTimeZone());

    // The next row's time, "MM/DD/YYYY,HH:MM" as the file holds it.
    ZonedMinute take(const QByteArray &stamp);
    // A new run: what came before says nothing about its rows.
    void reset();
    const QTimeZone &zone() const { return m_zone; }

private:
    QTimeZone m_zone;
    qint64 m_lastWritten = 0; // the last row's written time, counted as UTC
    bool m_any = false;
    bool m_wentBack = false; // the written times went back inside a repeated hour
};
