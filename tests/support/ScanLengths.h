// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/SamplingRates.h"
#include "core/ScanTimers.h"
#include "format/LogFormat.h"

#include <QtGlobal>

// How long the scan takes, from the scan's own delays: per channel the wait to configure,
// to read and to collect the reply; a row after the eight channels and the rate's delay.
constexpr qint64 kChannelStepMs =
    (ScanTimers::kConfigureDelay + ScanTimers::kRequestDelay + ScanTimers::kCollectDelay).count();
constexpr qint64 kScanMs = kChannelCount * kChannelStepMs;
constexpr qint64 kTenSecondDelayMs = SamplingRates::delayOf("10 second").count();
constexpr qint64 kTenSecondPeriodMs = kScanMs + kTenSecondDelayMs; // row to row at "10 second"
