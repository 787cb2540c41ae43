// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>
#include <optional>

// The rate at which one channel's value changes, in its unit per minute, over the span:
// from the newest earlier row at or before the span before the row judged, to that row,
// divided by the time between the two. The stamps hold minutes only, so the rows of one
// minute are taken as spread evenly over it, as the chart draws them: the k-th of n rows
// at k/n of the minute. The row judged, whose minute is not complete yet, counts its
// minute's rows as the minute before held them. Until the run is that long there is no
// rate; a row that is not a number is no point of the rate, but has its place in its
// minute.
class RateOfChange {
public:
    explicit RateOfChange(std::chrono::minutes span);

    // A row's minute and value (none where it is not a number); the rate to it, or
    // nothing yet.
    std::optional<double> feed(qint64 minuteMsecs, std::optional<double> value);

private:
    struct Point {
        qint64 minute = 0;
        int index = 0; // its place among the rows of its minute
        int rows = 0;  // rows its minute held, 0 while the minute goes on
        double value = 0;
        double msecs() const;
    };
    qint64 m_spanMsecs = 0;
    std::deque<Point> m_points;
    qint64 m_minute = 0;
    int m_inMinute = 0;       // rows of m_minute so far
    int m_lastMinuteRows = 0; // rows the last whole minute held
    bool m_started = false;
};
