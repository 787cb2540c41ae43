// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/TimeSource.h"

#include <QTimer>

// QTimer, even precise, wakes late by the slack the kernel adds to the event loop's
// poll timeout (about 0.1% of the interval on Linux): fine where nothing better exists.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }
    void start() override { m_timer.start(interval()); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
