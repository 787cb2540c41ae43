// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

// The unit a channel's readings are in, from its range text: "°C" for the thermocouple
// types, "mV", "V" or "mA" for the voltage and current ranges, empty for a text the
// operator typed that is not one of the logger's ranges.
QString unitForRange(const QString &rangeText);
// True for the texts of the logger's range list, "Not Used" included.
bool isKnownRange(const QString &rangeText);
