// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/RateOfChange.h"

RateOfChange::RateOfChange(std::chrono::minutes span)
    : m_spanMsecs(std::chrono::milliseconds(span).count())
{
}

std::optional<double> RateOfChange::feed(qint64 minuteMsecs, double value)
{
    if (!m_points.empty() && minuteMsecs < m_points.back().msecs)
        m_points.clear(); // the clock went back: the earlier rows say nothing of this rate
    // Keep the newest point that is far enough back, and everything after it.
    const qint64 reach = minuteMsecs - m_spanMsecs;
    while (m_points.size() > 1 && m_points[1].msecs <= reach)
        m_points.pop_front();
    std::optional<double> rate;
    if (!m_points.empty() && m_points.front().msecs <= reach)
        rate = (value - m_points.front().value) * 60000.0
               / double(minuteMsecs - m_points.front().msecs);
    m_points.push_back({minuteMsecs, value});
    return rate;
}
