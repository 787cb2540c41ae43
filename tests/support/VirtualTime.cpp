// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "VirtualTime.h"

#include "platform/DueTimers.h"

#include <algorithm>

// Timers enter themselves in their clock's list of bare pointers and leave it when destroyed, so
// the clock must outlive them. Arming stores a due time and a serial number; the advancing methods
// then take one due timer after another, set the clock to its moment and run its handler.
class VirtualTimer final : public OneShotTimer {
public:
    explicit VirtualTimer(VirtualTime &time)
        : m_time(time)
    {
        m_time.m_timers.push_back(this);
    }
    ~VirtualTimer() override
    {
        auto &timers = m_time.m_timers;
        timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }
    void start() override
    {
        m_due = m_time.m_now + interval().count();
        m_order = ++m_time.m_armings;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void expire()
    {
        // Cleared first, so that a handler which starts the timer again leaves it armed.
        m_active = false;
        fire();
    }

    VirtualTime &m_time;
    qint64 m_due = 0;
    quint64 m_order = 0;
    bool m_active = false;
};

VirtualTime::VirtualTime(QDateTime start)
    : m_start(std::move(start))
{}

VirtualTime::~VirtualTime() = default;

std::unique_ptr<OneShotTimer> VirtualTime::createTimer()
{
    return std::make_unique<VirtualTimer>(*this);
}

VirtualTimer *VirtualTime::nextDue(qint64 until) const
{
    return nextDueTimer(m_timers, until, [](const VirtualTimer *timer) {
        return timer->m_active ? std::optional<TimerTurn>({timer->m_due, timer->m_order})
                               : std::nullopt;
    });
}

void VirtualTime::advance(qint64 milliseconds)
{
    const qint64 until = m_now + milliseconds;
    while (VirtualTimer *timer = nextDue(until)) {
        // The clock moves before the handler runs, so a new arming counts from the due moment: a
        // 1000 ms timer that re-arms itself fires at 1000 and 2000 under advance(2500), and is
        // next due at 3000.
        m_now = timer->m_due;
        timer->expire();
    }
    m_now = until;
}

bool VirtualTime::advanceUntil(const std::function<bool()> &done, qint64 limit)
{
    const qint64 until = m_now + limit;
    // Asked before each firing, so time stops at the timer that fulfilled the condition, not at
    // the limit.
    while (!done()) {
        VirtualTimer *timer = nextDue(until);
        if (!timer) {
            m_now = until;
            // Asked once more, as the condition may depend on the clock itself.
            return done();
        }
        m_now = timer->m_due;
        timer->expire();
    }
    return true;
}

int VirtualTime::armedCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(),
                             [](const VirtualTimer *timer) { return timer->m_active; }));
}
