#pragma once

#include "core/TimeSource.h"

// The program's real timers and the local clock. On Linux each timer is a timerfd
// watched by the event loop, which fires on time; elsewhere a precise QTimer.
class SystemTimeSource final : public TimeSource {
public:
    std::unique_ptr<OneShotTimer> createTimer() override;
    QDateTime localNow() const override { return QDateTime::currentDateTime(); }
};
