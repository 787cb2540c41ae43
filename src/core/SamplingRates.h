// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

// The sampling-rate texts and the end-of-scan delay each gives: the nominal rate less
// roughly the time of one scan.
namespace SamplingRates {

struct Rate {
    std::string_view text;
    std::chrono::milliseconds delay;
};

inline constexpr std::array<Rate, 7> kRates{{
    {"10 second", std::chrono::milliseconds(1500)},
    {"30 second", std::chrono::milliseconds(21500)},
    {"1 minute", std::chrono::milliseconds(51800)},
    {"5 minute", std::chrono::milliseconds(291500)},
    {"10 minute", std::chrono::milliseconds(591500)},
    {"30 minute", std::chrono::milliseconds(1791500)},
    {"1 hour", std::chrono::milliseconds(3591500)},
}};

const QStringList &rateTexts();
std::optional<std::chrono::milliseconds> delayFor(const QString &rateText);

// The delay of one of the texts above, where the text is known when the program is built.
constexpr std::chrono::milliseconds delayOf(std::string_view rateText)
{
    for (const Rate &rate : kRates) {
        if (rate.text == rateText)
            return rate.delay;
    }
    throw "not a sampling-rate text"; // in a constant expression: does not build
}

} // namespace SamplingRates
