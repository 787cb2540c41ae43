// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/SamplingRates.h"

#include <array>

namespace SamplingRates {
namespace {

using std::chrono::milliseconds;

struct Rate {
    const char *text;
    milliseconds delay;
};

constexpr std::array<Rate, 7> kRates{{
    {"10 second", milliseconds(1500)},
    {"30 second", milliseconds(21500)},
    {"1 minute", milliseconds(51800)},
    {"5 minute", milliseconds(291500)},
    {"10 minute", milliseconds(591500)},
    {"30 minute", milliseconds(1791500)},
    {"1 hour", milliseconds(3591500)},
}};

} // namespace

const QStringList &rateTexts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (const Rate &rate : kRates)
            list << QString::fromLatin1(rate.text);
        return list;
    }();
    return texts;
}

std::optional<milliseconds> delayFor(const QString &rateText)
{
    for (const Rate &rate : kRates) {
        if (rateText == QLatin1String(rate.text))
            return rate.delay;
    }
    return std::nullopt;
}

} // namespace SamplingRates
