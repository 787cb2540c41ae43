// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/TimeSource.h"

class TimerFdScheduler;

// The program's real timers and the local clock. On Linux all timers share one timerfd
// watched by the event loop, which wakes on time; elsewhere each is a precise QTimer.
// Must outlive the timers it creates.
class SystemTimeSource final : public TimeSource {
public:
    SystemTimeSource();
    ~SystemTimeSource() override;

    std::unique_ptr<OneShotTimer> createTimer() override;
    QDateTime localNow() const override { return QDateTime::currentDateTime(); }

private:
    std::unique_ptr<TimerFdScheduler> m_scheduler; // null where timerfd is missing
};
