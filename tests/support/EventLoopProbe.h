// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QObject>

// Shows that a call did not wait, without a stopwatch: a call posted when the probe is
// made runs only when the event loop does, so it has not run after a call that neither
// ran the loop (a nested loop, a waitFor...) nor was kept waiting long enough for
// another thread to.
class EventLoopProbe {
public:
    EventLoopProbe()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_loopRan = true; }, Qt::QueuedConnection);
    }
    bool loopRan() const { return m_loopRan; }

private:
    QObject m_context;
    bool m_loopRan = false;
};
