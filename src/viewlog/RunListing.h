// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/LogScanner.h"

#include <QString>

// Texts for the run list, the same in the window and on the command line.
namespace RunListing {

QString when(const QByteArray &stamp);   // "2026-12-18 09:05", or "-" for a run with no rows
QString channels(const RunSummary &run); // "Vin 0 Type K; Vin 3 +/- 1V"
QString closedBy(const RunSummary &run); // "stop line" or "none"
// The whole list as a table with a header row, one run a line, the test name last.
QString table(const LogScanner::Result &scan);

} // namespace RunListing
