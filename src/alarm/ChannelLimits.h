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
    // Limits of the rate of change, in the unit per minute: a rise above a high rate, a
    // fall below a low one (a negative rate), judged over rateMinutes of rows.
    std::optional<double> warningRateLow, warningRateHigh, criticalRateLow, criticalRateHigh;
    double rateHysteresis = 0;
    int rateMinutes = 5;
    // An alarm that ended stays active until it is acknowledged.
    bool latch = false;

    bool any() const
    {
        return warningLow || warningHigh || criticalLow || criticalHigh || warningRateLow
               || warningRateHigh || criticalRateLow || criticalRateHigh;
    }
    bool operator==(const ChannelLimits &other) const
    {
        return warningLow == other.warningLow && warningHigh == other.warningHigh
               && criticalLow == other.criticalLow && criticalHigh == other.criticalHigh
               && hysteresis == other.hysteresis && delayRows == other.delayRows
               && warningRateLow == other.warningRateLow
               && warningRateHigh == other.warningRateHigh
               && criticalRateLow == other.criticalRateLow
               && criticalRateHigh == other.criticalRateHigh
               && rateHysteresis == other.rateHysteresis && rateMinutes == other.rateMinutes
               && latch == other.latch;
    }
};
