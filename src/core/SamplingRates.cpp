// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/SamplingRates.h"

namespace SamplingRates {

// Serves the kRates table at run time, as a list of its texts in table order, built once, and as a
// lookup from text to delay.
const QStringList &rateTexts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (const Rate &rate : kRates)
            list << QString::fromLatin1(rate.text.data(), qsizetype(rate.text.size()));
        return list;
    }();
    return texts;
}

std::optional<std::chrono::milliseconds> delayFor(const QString &rateText)
{
    for (const Rate &rate : kRates) {
        // The match is exact: "10 second" gives 1500 ms, "10 seconds" gives nothing.
        if (rateText == QLatin1String(rate.text.data(), qsizetype(rate.text.size())))
            return rate.delay;
    }
    return std::nullopt;
}

} // namespace SamplingRates
