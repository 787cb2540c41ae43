// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/RunParser.h"

#include <chrono>

// When a run still being logged counts as stopped: no new row for twice its sampling
// period and a minute. The file does not say the period and holds minutes only, so it is
// estimated from the rows, erring long: a false alarm at night costs more than a late one.
namespace StaleRun {

// The period the rows show: their span over their count, at least a minute when they
// share one; the slowest rate, an hour, while there are fewer than two rows.
std::chrono::milliseconds period(const RunRows &rows);
// The same from the first and last rows' minutes and the number of rows.
std::chrono::milliseconds period(qint64 firstMinuteMsecs, qint64 lastMinuteMsecs, qsizetype rows);
// The moment the run counts as stopped, from the moment its last line reached the file.
qint64 deadline(qint64 lastAppendMsecs, std::chrono::milliseconds period);

} // namespace StaleRun
