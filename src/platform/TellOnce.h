// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <utility>

// A problem told once while it lasts, and again only after it was over in between: a port
// that stays lost, a broker that stays away, a file that cannot be saved.
class TellOnce {
public:
    // True the first time in a spell of the problem: the caller tells it then.
    bool first() { return !std::exchange(m_told, true); }
    // The problem is over; true when it had been told, for a caller that says so.
    bool over() { return std::exchange(m_told, false); }
    bool told() const { return m_told; }

private:
    bool m_told = false;
};
