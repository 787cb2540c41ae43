// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <optional>

// The limits of one channel, in the channel's own unit. Each of the four limits is an
// alarm of its own; any of them may be left out.
struct ChannelLimits {
    std::optional<double> warningLow;
    std::optional<double> warningHigh;
    std::optional<double> criticalLow;
    std::optional<double> criticalHigh;
    // An alarm ends only when the value is back inside its limit by this much.
    double hysteresis = 0;
    // Rows in a row outside a limit before its alarm starts; 1 starts it at the first.
    // The file holds minutes only, so the delay is counted in rows, not in time.
    int delayRows = 1;

    bool any() const { return warningLow || warningHigh || criticalLow || criticalHigh; }
    bool operator==(const ChannelLimits &other) const
    {
        return warningLow == other.warningLow && warningHigh == other.warningHigh
               && criticalLow == other.criticalLow && criticalHigh == other.criticalHigh
               && hysteresis == other.hysteresis && delayRows == other.delayRows;
    }
};
