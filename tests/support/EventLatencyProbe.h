// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

class QEvent;

// Posts an event to an object at a steady pace and records how long each one waited on
// the event loop before the object got it: how soon a window answers.
class EventLatencyProbe : public QObject {
public:
    EventLatencyProbe(QObject &target, std::chrono::milliseconds pace);
    ~EventLatencyProbe() override;

    // Milliseconds from posting to handling, one per event handled so far.
    const std::vector<double> &latencies() const { return m_latencies; }
    double worstMs() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject &m_target;
    QTimer m_poster;
    std::chrono::steady_clock::time_point m_posted;
    bool m_waiting = false;
    std::vector<double> m_latencies;
};
