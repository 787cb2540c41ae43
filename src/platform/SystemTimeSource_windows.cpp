// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/QtOneShotTimer.h"
#include "platform/SystemTimeSource.h"

// Windows has no timerfd: every timer is a precise QTimer of the event loop.
class TimerFdScheduler {};

SystemTimeSource::SystemTimeSource() = default;

SystemTimeSource::~SystemTimeSource() = default;

std::unique_ptr<OneShotTimer> SystemTimeSource::createTimer()
{
    return std::make_unique<QtOneShotTimer>();
}
