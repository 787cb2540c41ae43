// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

#include <cmath>

// One alarm of a run, from the row that started it to the row that ended it.
struct Alarm {
    enum class Kind { Low, High, NotANumber, Stale };
    enum class Level { Warning, Critical };

    int channel = -1; // -1 for the stale-run alarm, which belongs to no channel
    Kind kind = Kind::High;
    Level level = Level::Warning;
    double limit = NAN;      // the limit crossed, NaN for the alarms without limits
    qsizetype startRow = -1; // the row that started it; the last row for a stale run
    qsizetype endRow = -1;   // the row that ended it; -1 while it is active
    qint64 startMsecs = 0;   // the starting row's minute, or the moment a run went stale
    qint64 endMsecs = 0;
    double extreme = NAN; // the highest (High) or lowest (Low) value while it was active

    bool active() const { return endRow < 0 && endMsecs == 0; }
    // "critical high", "warning low", "not a number", "no new row"
    QString what() const;
    QString kindText() const; // "high", "low", "not a number", "no new row"
    QString levelText() const;
    QString channelText() const; // "Vin 3", or "run" for the stale-run alarm
};
