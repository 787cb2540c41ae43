// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>

#include <optional>

// A reading is a number when it is an optional sign, digits and an optional decimal part
// ("+0025.0", "-12.5", "7."), and nothing else: no spaces, no control bytes.
bool isNumericReading(const QByteArray &reading);
// The reading as a spreadsheet reads it, written from its own digits without rounding:
// no plus sign, no leading zeros ("+0025.0" becomes "25.0", "-0003.10" becomes "-3.10");
// empty when the reading is not a number.
QByteArray plainNumber(const QByteArray &reading);
std::optional<double> readingValue(const QByteArray &reading);
