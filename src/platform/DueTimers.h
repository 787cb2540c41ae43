// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QtGlobal>

#include <optional>

// The rule by which due timers run, shared by every time source: the earliest deadline
// first and, among equal deadlines, the timer armed first.
struct TimerTurn {
    qint64 deadline; // in the time source's own unit
    quint64 arming;  // the time source's count of start() calls when this timer started
};

bool runsBefore(const TimerTurn &a, const TimerTurn &b);

// The timer among `timers` that runs next if it is due by `now`, or null. turnOf(timer)
// gives a timer's turn, or nothing when it is not armed.
template <typename Timers, typename TurnOf>
auto nextDueTimer(const Timers &timers, qint64 now, TurnOf turnOf) -> typename Timers::value_type
{
    typename Timers::value_type next{};
    std::optional<TimerTurn> nextTurn;
    for (const auto &timer : timers) {
        const std::optional<TimerTurn> turn = turnOf(timer);
        if (turn && turn->deadline <= now && (!nextTurn || runsBefore(*turn, *nextTurn))) {
            next = timer;
            nextTurn = turn;
        }
    }
    return next;
}
