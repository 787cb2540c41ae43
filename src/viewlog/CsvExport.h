// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/RunParser.h"

#include <QByteArray>

// A run as CSV: a header row "timestamp" and "Vin n (range text)" for the channels in use,
// then one row per data row: the ISO 8601 minute as the file holds it (no seconds are
// made up) and the readings as plain numbers, an empty cell where a reading is not a
// number. Fields with commas or quotes are quoted; lines end in CR LF.
QByteArray csvHeader(const RunSummary &summary);
QByteArray csvRow(const RunSummary &summary, const RunRow &row);
QByteArray runAsCsv(const RunData &run);
