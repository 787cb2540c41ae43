// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "SlowDisk.h"

#include "log/LogWriter.h"

// The writer's thread passes through hold() before each operation and sleeps there on a condition
// variable, while the test's thread watches or releases it. One mutex guards the counters, and
// each change of state wakes all waiters, since both sides share the one condition.
SlowDisk::SlowDisk(std::vector<std::chrono::milliseconds> delays,
                   std::chrono::milliseconds otherwise)
    : m_delays(std::move(delays))
    , m_otherwise(otherwise)
{}

SlowDisk::~SlowDisk()
{
    std::unique_lock lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
    // The held thread still uses the mutex and the members after waking, so they must outlive its
    // stay.
    m_changed.wait(lock, [this] { return m_inside == 0; });
}

void SlowDisk::install(LogWriter &writer)
{
    writer.setBeforeEachOperation([this] { hold(); });
}

void SlowDisk::hold()
{
    std::unique_lock lock(m_mutex);
    // Counted even when nothing is held: with delays {0, 50}, the second operation is number 1 and
    // waits 50 ms.
    const int number = m_begun++;
    const auto delay = number < int(m_delays.size()) ? m_delays[size_t(number)] : m_otherwise;
    if (m_released || delay == std::chrono::milliseconds(0))
        return;
    m_holding = number;
    ++m_inside;
    m_changed.notify_all();
    if (delay == kHang)
        m_changed.wait(lock, [this] { return m_released; });
    else
        m_changed.wait_for(lock, delay, [this] { return m_released; });
    m_holding = -1;
    --m_inside;
    m_changed.notify_all();
}

void SlowDisk::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

int SlowDisk::begun() const
{
    std::lock_guard lock(m_mutex);
    return m_begun;
}

bool SlowDisk::waitUntilHolding(int number, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // Sees only a hold in progress; one already over gives false at the timeout.
    return m_changed.wait_for(lock, timeout, [&] { return m_holding == number; });
}
