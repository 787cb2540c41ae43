// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/QtOneShotTimer.h"
#include "platform/SystemTimeSource.h"

#include "platform/DueTimers.h"

#include <QSocketNotifier>

#include <algorithm>
#include <vector>

#include <sched.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

// The shortest time slice the scheduler grants a normal thread, asked for the thread that
// runs the timers. A thread that wakes for a deadline with a long slice (the default)
// waits on the run queue until whatever runs on its processor uses up its own slice, up to
// a few milliseconds on a busy machine; with the short one the kernel lets it in at once.
// It runs a fraction of a millisecond a tick, so the short slice costs it nothing. Kernels
// whose scheduler has no such slice take the call and leave the thread as it was.
constexpr std::chrono::nanoseconds kTimerThreadSlice = std::chrono::microseconds(100);

// The kernel's struct sched_attr as first published; its header clashes with <sched.h>.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

bool askForShortSlice()
{
    SchedAttr attr{};
    if (::syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) != 0)
        return false;
    if (attr.policy != SCHED_OTHER)
        return true; // a policy someone chose on purpose stays
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = std::uint64_t(kTimerThreadSlice.count());
    return ::syscall(SYS_sched_setattr, 0, &attr, 0u) == 0;
}

} // namespace

class TimerFdTimer;

// One timerfd for all the program's timers, set to the earliest armed deadline. The
// kernel wakes the event loop through the descriptor at that instant, with none of the
// poll timeout's slack, and the loop watches one descriptor however many timers exist.
class TimerFdScheduler {
public:
    explicit TimerFdScheduler(int fd)
        : m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { dispatch(); });
    }
    ~TimerFdScheduler()
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

    static std::int64_t nowNs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    void arm(TimerFdTimer *timer);
    void disarm(TimerFdTimer *timer);

private:
    void dispatch();
    void reprogram();

    int m_fd;
    QSocketNotifier m_notifier;
    std::vector<TimerFdTimer *> m_armed;
    quint64 m_armings = 0;
    bool m_dispatching = false;
};

class TimerFdTimer final : public OneShotTimer {
public:
    explicit TimerFdTimer(TimerFdScheduler &scheduler)
        : m_scheduler(scheduler)
    {}
    ~TimerFdTimer() override { stop(); }

    void start() override { m_scheduler.arm(this); }
    void stop() override
    {
        if (m_active)
            m_scheduler.disarm(this);
    }
    bool isActive() const override { return m_active; }

private:
    friend class TimerFdScheduler;
    TimerFdScheduler &m_scheduler;
    std::int64_t m_deadline = 0;
    quint64 m_order = 0;
    bool m_active = false;
};

void TimerFdScheduler::arm(TimerFdTimer *timer)
{
    timer->m_deadline = nowNs() + std::int64_t(timer->interval().count()) * 1000000;
    timer->m_order = ++m_armings;
    if (!timer->m_active)
        m_armed.push_back(timer);
    timer->m_active = true;
    reprogram();
}

void TimerFdScheduler::disarm(TimerFdTimer *timer)
{
    timer->m_active = false;
    m_armed.erase(std::remove(m_armed.begin(), m_armed.end(), timer), m_armed.end());
    reprogram();
}

void TimerFdScheduler::dispatch()
{
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return; // re-armed after it became readable: not due yet
    m_dispatching = true;
    // Due timers run one at a time, earliest first; a handler may stop or arm others.
    for (;;) {
        TimerFdTimer *next = nextDueTimer(m_armed, nowNs(), [](const TimerFdTimer *timer) {
            return std::optional<TimerTurn>({timer->m_deadline, timer->m_order});
        });
        if (!next)
            break;
        next->m_active = false;
        m_armed.erase(std::find(m_armed.begin(), m_armed.end(), next));
        next->fire();
    }
    m_dispatching = false;
    reprogram();
}

void TimerFdScheduler::reprogram()
{
    if (m_dispatching)
        return;
    itimerspec spec{};
    if (!m_armed.empty()) {
        const auto earliest = std::min_element(m_armed.begin(), m_armed.end(),
                                               [](const TimerFdTimer *a, const TimerFdTimer *b) {
                                                   return a->m_deadline < b->m_deadline;
                                               });
        const std::int64_t deadline = std::max<std::int64_t>((*earliest)->m_deadline, 1);
        spec.it_value.tv_sec = deadline / 1000000000;
        spec.it_value.tv_nsec = deadline % 1000000000;
    }
    // Zero disarms, which also clears an expiry not yet read.
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

SystemTimeSource::SystemTimeSource()
{
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0)
        m_scheduler = std::make_unique<TimerFdScheduler>(fd);
    // Refused (a seccomp filter, an old kernel): the timers keep the default slice.
    askForShortSlice();
}

SystemTimeSource::~SystemTimeSource() = default;

std::unique_ptr<OneShotTimer> SystemTimeSource::createTimer()
{
    if (m_scheduler)
        return std::make_unique<TimerFdTimer>(*m_scheduler);
    return std::make_unique<QtOneShotTimer>();
}
