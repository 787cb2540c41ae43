// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

#include <cmath>

// One alarm of a run, from the row that started it to the row that ended it.
struct Alarm {
    enum class Kind { Low, High, NotANumber, Stale, RateLow, RateHigh };
    enum class Level { Warning, Critical };

    int channel = -1; // -1 for the stale-run alarm, which belongs to no channel
    Kind kind = Kind::High;
    Level level = Level::Warning;
    double limit = NAN;      // the limit crossed, NaN for the alarms without limits
    qsizetype startRow = -1; // the row that started it; the last row for a stale run
    qsizetype endRow = -1;   // the row that ended it; -1 while it is active
    qint64 startMsecs = 0;   // the starting row's minute, or the moment a run went stale
    qint64 endMsecs = 0;
    double extreme = NAN; // the highest (High) or lowest (Low) value or rate while active
    bool latch = false;    // it stays active after its condition ended, until acknowledged
    qint64 ackMsecs = 0;   // when it was acknowledged, 0 while it is not
    QString ackUser;       // the login that acknowledged it

    // Its condition still holds: no row or stop has ended it.
    bool ongoing() const { return endRow < 0 && endMsecs == 0; }
    // It still asks for attention: ongoing, or latched and not yet acknowledged.
    bool active() const { return ongoing() || (latch && ackMsecs == 0); }
    bool acknowledged() const { return ackMsecs != 0; }
    bool rate() const { return kind == Kind::RateLow || kind == Kind::RateHigh; }
    bool high() const { return kind == Kind::High || kind == Kind::RateHigh; }
    // What identifies it within its run, for its acknowledgement: "0/high/critical/12".
    QString key() const;
    // "critical high", "warning low", "warning rate of rise", "not a number", "no new row"
    QString what() const;
    // "high", "low", "rate of rise", "rate of fall", "not a number", "no new row"
    QString kindText() const;
    QString levelText() const;
    QString channelText() const; // "Vin 3", or "run" for the stale-run alarm
};
