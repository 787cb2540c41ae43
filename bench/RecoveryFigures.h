// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "Measurements.h"

// The logger through faults: a device coming back, and the lines a failing file keeps.
// The memory figures run in a fresh process (`self --kept-probe DIR`), so that what the
// other figures left in the heap does not count.
std::vector<Figure> recoveryFigures(const QString &self, const QString &workDir);
int keptProbe(const QString &workDir); // prints the resident growth for a week of kept rows
