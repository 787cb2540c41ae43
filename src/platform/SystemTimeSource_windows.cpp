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
