// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "platform/TimeSource.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using Clock = std::chrono::steady_clock;

// Wraps the program's real timers and records, for every tick, how late its handler
// ran: the time from start() to the handler, less the interval.
class MeasuringTimeSource final : public TimeSource {
public:
    // The order of creation: the channel timers first, three for each channel, then TimerUser.
    static constexpr int kTimerUser = 3 * kChannelCount;

    struct Tick {
        int timer; // in the order of creation
        Clock::time_point at;
        double lateMs;
    };

    explicit MeasuringTimeSource(std::unique_ptr<TimeSource> inner);
    std::unique_ptr<OneShotTimer> createTimer() override;
    QDateTime localNow() const override { return m_inner->localNow(); }

    std::vector<Tick> ticks;
    std::function<void(const Tick &)> onTick;

private:
    std::unique_ptr<TimeSource> m_inner;
    int m_created = 0;
};
