// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/ChartData.h"

#include <QSize>
#include <QString>

// Saves the chart over [x0, x1] at the given size: PNG, or SVG when the name ends ".svg".
// False with the reason in `error` when the file cannot be written.
bool saveChartImage(const QString &path, const ChartData &chart, double x0, double x1,
                    const QSize &size, const QString &title, QString *error);
