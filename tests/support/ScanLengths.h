// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QtGlobal>

// How long the scan takes: per channel 10 ms to configure, 1000 ms to read, 50 ms to
// collect the reply; a row after the eight channels and the rate's delay.
constexpr qint64 kChannelStepMs = 10 + 1000 + 50;
constexpr qint64 kScanMs = kChannelCount * kChannelStepMs;
constexpr qint64 kTenSecondDelayMs = 1500;
constexpr qint64 kTenSecondPeriodMs = kScanMs + kTenSecondDelayMs; // row to row at "10 second"
