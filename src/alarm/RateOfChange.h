// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>
#include <optional>

// The rate at which one channel's value changes, in its unit per minute: from the newest
// earlier row at least the span before the row judged, to that row. The stamps hold
// minutes only, so a shorter span would be up to a minute wrong; until the run is that
// long, there is no rate.
class RateOfChange {
public:
    explicit RateOfChange(std::chrono::minutes span);

    // A row's minute and value; the rate to it, or nothing yet.
    std::optional<double> feed(qint64 minuteMsecs, double value);

private:
    struct Point {
        qint64 msecs = 0;
        double value = 0;
    };
    qint64 m_spanMsecs = 0;
    std::deque<Point> m_points;
};
