// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The sampling-rate texts and the end-of-scan delay each gives: the nominal rate less
// roughly the time of one scan.
namespace SamplingRates {

const QStringList &rateTexts();
std::optional<std::chrono::milliseconds> delayFor(const QString &rateText);

} // namespace SamplingRates
