// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

// A one-shot timer: start() arms it to call its handler once, interval() after now.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;

    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    std::chrono::milliseconds interval() const { return m_interval; }
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

protected:
    void fire()
    {
        if (m_handler)
            m_handler();
    }

private:
    std::chrono::milliseconds m_interval{0};
    std::function<void()> m_handler;
};

// Where the logger gets its timers and the local date and time: the program's real
// timers and clock, or virtual time in tests.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual std::unique_ptr<OneShotTimer> createTimer() = 0;
    virtual QDateTime localNow() const = 0;
};
