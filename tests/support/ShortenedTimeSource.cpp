// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ShortenedTimeSource.h"

#include <algorithm>

namespace {

// Each timer handed out here wraps one from the inner time source. The wrapper keeps the interval
// its user set, while the inner timer does the waiting and, when it fires, sets off the wrapper's
// own fire().
class ShortenedTimer final : public OneShotTimer {
public:
    ShortenedTimer(std::unique_ptr<OneShotTimer> inner, std::chrono::milliseconds longest)
        : m_inner(std::move(inner))
        , m_longest(longest)
    {
        m_inner->setHandler([this] { fire(); });
    }
    void start() override
    {
        // Cut at each start, so an interval changed between starts counts: with a ceiling of 5 ms,
        // 1000 becomes 5 and 2 stays 2.
        m_inner->setInterval(std::min(interval(), m_longest));
        m_inner->start();
    }
    void stop() override { m_inner->stop(); }
    bool isActive() const override { return m_inner->isActive(); }

private:
    std::unique_ptr<OneShotTimer> m_inner;
    std::chrono::milliseconds m_longest;
};

} // namespace

ShortenedTimeSource::ShortenedTimeSource(std::unique_ptr<TimeSource> inner,
                                         std::chrono::milliseconds longest)
    : m_inner(std::move(inner))
    , m_longest(longest)
{}

std::unique_ptr<OneShotTimer> ShortenedTimeSource::createTimer()
{
    return std::make_unique<ShortenedTimer>(m_inner->createTimer(), m_longest);
}
