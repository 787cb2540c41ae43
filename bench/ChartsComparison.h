// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/ChartData.h"

#include <QSize>

// Milliseconds to draw the chart into an image of the given size.
double qtChartsMs(const ChartData &chart, const QSize &size);
double ownPainterMs(const ChartData &chart, const QSize &size);
