// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RunSummary.h"

#include "format/LogFormat.h"

QList<int> RunSummary::channelsInUse() const
{
    QList<int> channels;
    // A channel with no entry in `ranges` counts as in use: with five texts, channels 5 to 7 are
    // listed.
    for (int c = 0; c < kChannelCount; ++c)
        if (c >= ranges.size() || ranges[c] != QLatin1String(LogFormat::kNotUsed))
            channels << c;
    return channels;
}
