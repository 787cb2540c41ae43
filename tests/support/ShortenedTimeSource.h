// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/TimeSource.h"

#include <chrono>
#include <memory>

// Real timers with every interval cut to at most `longest`: the scan runs its whole chain
// of timers in real time, only faster, for tests whose subject is not the scan's pace.
class ShortenedTimeSource final : public TimeSource {
public:
    ShortenedTimeSource(std::unique_ptr<TimeSource> inner, std::chrono::milliseconds longest);

    std::unique_ptr<OneShotTimer> createTimer() override;
    QDateTime localNow() const override { return m_inner->localNow(); }

private:
    std::unique_ptr<TimeSource> m_inner;
    std::chrono::milliseconds m_longest;
};
