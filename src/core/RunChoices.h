// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QString>

#include <array>

// What the operator chose for a run, as picked or typed: the test name, each channel's
// range text and the sampling-rate text. They stand in the start block as they are.
struct RunChoices {
    QString testName;
    std::array<QString, kChannelCount> ranges;
    QString rate;
};
