// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/NoticeText.h"

// Words durations and row counts for messages; rounding to whole seconds comes before the unit is
// chosen, so 59,600 ms reads "1 min 0 s", not "60 s".
QString NoticeText::duration(qint64 ms)
{
    const qint64 s = (ms + 500) / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    // Seconds are dropped from here on: 3,725 s reads "1 h 2 min".
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

QString NoticeText::rowsLogged(int rows)
{
    return rows == 1 ? QStringLiteral("1 row was logged")
                     : QStringLiteral("%1 rows were logged").arg(rows);
}
