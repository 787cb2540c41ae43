// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/RateOfChange.h"

#include <algorithm>

namespace {

constexpr double kMinuteMsecs = 60000.0;

} // namespace

RateOfChange::RateOfChange(std::chrono::minutes span)
    : m_spanMsecs(std::chrono::milliseconds(span).count())
{
}

double RateOfChange::Point::msecs() const
{
    return double(minute) + (rows > 0 ? index * kMinuteMsecs / rows : 0.0);
}

std::optional<double> RateOfChange::feed(qint64 minuteMsecs, std::optional<double> value)
{
    if (m_started && minuteMsecs == m_minute) {
        ++m_inMinute;
    } else {
        if (m_started && minuteMsecs < m_minute) {
            m_points.clear(); // the clock went back: the earlier rows say nothing of this rate
            m_lastMinuteRows = 0;
        } else if (m_started) {
            // The minute before is whole: its rows take their places in it.
            m_lastMinuteRows = m_inMinute + 1;
            for (auto p = m_points.rbegin(); p != m_points.rend() && p->minute == m_minute; ++p)
                p->rows = m_lastMinuteRows;
        }
        m_started = true;
        m_minute = minuteMsecs;
        m_inMinute = 0;
    }
    if (!value)
        return std::nullopt;
    Point point;
    point.minute = minuteMsecs;
    point.index = m_inMinute;
    point.rows = std::max(m_lastMinuteRows, m_inMinute + 1);
    const double at = point.msecs();
    point.rows = 0; // placed again when its minute is whole
    // Keep the newest point far enough back, and everything after it.
    const double reach = at - double(m_spanMsecs);
    while (m_points.size() > 1 && m_points[1].rows > 0 && m_points[1].msecs() <= reach)
        m_points.pop_front();
    std::optional<double> rate;
    if (!m_points.empty() && m_points.front().rows > 0 && m_points.front().msecs() <= reach)
        rate = (*value - m_points.front().value) * kMinuteMsecs / (at - m_points.front().msecs());
    point.value = *value;
    m_points.push_back(point);
    return rate;
}
