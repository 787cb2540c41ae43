// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/TimeSource.h"

#include <functional>
#include <vector>

class VirtualTimer;

// Time that moves only when a test says so: advance() fires every timer that falls due,
// in order, so hours of scanning run in milliseconds.
class VirtualTime final : public TimeSource {
public:
    explicit VirtualTime(QDateTime start = QDateTime(QDate(2026, 12, 18), QTime(9, 0)));
    ~VirtualTime() override;

    std::unique_ptr<OneShotTimer> createTimer() override;
    QDateTime localNow() const override { return m_start.addMSecs(m_now); }

    qint64 now() const { return m_now; } // milliseconds since the start
    void advance(qint64 milliseconds);
    // Advances until done() holds, at most limit milliseconds; false if it never did.
    bool advanceUntil(const std::function<bool()> &done, qint64 limit);
    int armedCount() const;

private:
    friend class VirtualTimer;
    VirtualTimer *nextDue(qint64 until) const;

    QDateTime m_start;
    qint64 m_now = 0;
    quint64 m_armings = 0;
    std::vector<VirtualTimer *> m_timers;
};
