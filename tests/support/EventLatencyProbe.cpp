// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "EventLatencyProbe.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace {

// Measures how long events wait by posting one marker event at a time to the target and catching
// it in an event filter. The timer's handler stores the posting time and sets the waiting flag;
// the filter clears the flag and records the milliseconds since then.
const QEvent::Type kProbe = QEvent::Type(QEvent::registerEventType());

} // namespace

EventLatencyProbe::EventLatencyProbe(QObject &target, std::chrono::milliseconds pace)
    : m_target(target)
{
    m_target.installEventFilter(this);
    m_poster.setInterval(pace);
    m_poster.setTimerType(Qt::PreciseTimer);
    connect(&m_poster, &QTimer::timeout, this, [this] {
        // One at a time: a loop that is held up counts as one long wait, not many.
        if (m_waiting)
            return;
        m_waiting = true;
        m_posted = std::chrono::steady_clock::now();
        QCoreApplication::postEvent(&m_target, new QEvent(kProbe));
    });
    m_poster.start();
}

EventLatencyProbe::~EventLatencyProbe()
{
    // This goes through a reference, so the target must outlive the probe.
    m_target.removeEventFilter(this);
}

double EventLatencyProbe::worstMs() const
{
    // The 0 also stands for "nothing handled yet", so check latencies() before trusting a low
    // result.
    return m_latencies.empty() ? 0 : *std::max_element(m_latencies.begin(), m_latencies.end());
}

bool EventLatencyProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_target || event->type() != kProbe)
        return false;
    m_waiting = false;
    m_latencies.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_posted)
            .count());
    // Returning true keeps the marker from the target; other events pass on unchanged.
    return true;
}
