// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/StaleRun.h"

#include <algorithm>

namespace StaleRun {

using std::chrono::milliseconds;

milliseconds period(const RunRows &rows)
{
    return rows.isEmpty() ? period(0, 0, 0)
                          : period(rows.minuteMsecs(0), rows.minuteMsecs(rows.size() - 1), rows.size());
}

milliseconds period(qint64 firstMinuteMsecs, qint64 lastMinuteMsecs, qsizetype rows)
{
    constexpr milliseconds kMinute(60000);
    constexpr milliseconds kSlowestRate(3600000);
    if (rows < 2)
        return kSlowestRate;
    const qint64 span = lastMinuteMsecs - firstMinuteMsecs;
    if (span <= 0)
        return kMinute;
    // Stamps are cut to the minute: a span can be up to a minute short of the truth.
    return std::min(kSlowestRate, milliseconds((span + kMinute.count()) / (rows - 1)));
}

qint64 deadline(qint64 lastAppendMsecs, milliseconds period)
{
    return lastAppendMsecs + 2 * period.count() + 60000;
}

} // namespace StaleRun
