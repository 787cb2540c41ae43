// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "MeasuringTimeSource.h"

namespace {

// Puts a measuring layer between the program and its real timers: each timer made here wraps an
// inner one, and when that fires, the lateness is recorded in the source before the program's
// handler runs. The timers hold a reference to the source, so it must outlive them.
class MeasuringTimer final : public OneShotTimer {
public:
    MeasuringTimer(std::unique_ptr<OneShotTimer> inner, MeasuringTimeSource &source, int id)
        : m_inner(std::move(inner))
    {
        m_inner->setHandler([this, &source, id] {
            const Clock::time_point now = Clock::now();
            // Worked out before fire(), whose handler may start the timer again and overwrite
            // m_armed. With an interval of 1000 ms, a handler reached after 1003.2 ms is 3.2 ms
            // late.
            const double ms = std::chrono::duration<double, std::milli>(now - m_armed).count();
            const MeasuringTimeSource::Tick tick{id, now, ms - double(interval().count())};
            source.ticks.push_back(tick);
            if (source.onTick)
                source.onTick(tick);
            fire();
        });
    }
    void start() override
    {
        m_inner->setInterval(interval());
        m_armed = Clock::now();
        m_inner->start();
    }
    void stop() override { m_inner->stop(); }
    bool isActive() const override { return m_inner->isActive(); }

private:
    std::unique_ptr<OneShotTimer> m_inner;
    Clock::time_point m_armed;
};

} // namespace

MeasuringTimeSource::MeasuringTimeSource(std::unique_ptr<TimeSource> inner)
    : m_inner(std::move(inner))
{}

std::unique_ptr<OneShotTimer> MeasuringTimeSource::createTimer()
{
    return std::make_unique<MeasuringTimer>(m_inner->createTimer(), *this, m_created++);
}
