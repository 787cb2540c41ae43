// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "ProcessorTime.h"
#include "platform/TimeSource.h"

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

using Clock = std::chrono::steady_clock;

// One row of the benchmark's table.
struct Figure {
    QString what;
    QString value;
    QString target;
    bool pass;
    QString figure = {}; // the --figure that reproduces it
};

qint64 residentKiB(const char *field = "VmRSS:"); // from /proc/self/status
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// Wraps the program's real timers and records, for every tick, how late its handler
// ran: the time from start() to the handler, less the interval.
class MeasuringTimeSource final : public TimeSource {
public:
    struct Tick {
        int timer; // the order of creation: 0 to 23 the channel timers, 24 TimerUser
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
