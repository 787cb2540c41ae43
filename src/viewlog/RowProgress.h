// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QtGlobal>

#include <functional>

// Told how many rows a long pass over a run (an export, a read, the alarms' judging) has
// done, every kProgressRows rows or so; it answers false to stop the pass there.
using RowProgress = std::function<bool(qsizetype rowsDone)>;
constexpr qsizetype kProgressRows = 4096;
