// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "MeasuringTimeSource.h"
#include "ProcessorTime.h"

#include <QString>

#include <vector>

// One row of the benchmark's table.
struct Figure {
    QString what;
    QString value;
    QString target;
    bool pass;
    QString figure = {}; // the --figure that reproduces it
};

// Prints the figures as a Markdown table under the given first heading; true when all pass.
bool printFigures(const char *heading, const std::vector<Figure> &figures);

qint64 residentKiB(const char *field = "VmRSS:"); // from /proc/self/status
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);
