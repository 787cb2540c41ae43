// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "MeasuringTimeSource.h"
#include "ProcessorTime.h"

#include <QString>

#include <functional>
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
// With a command, a last column gives the command and --figure that reproduce each row.
bool printFigures(const char *heading, const std::vector<Figure> &figures,
                  const QString &command = {});

qint64 residentKiB(const char *field = "VmRSS:"); // from /proc/self/status
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// Two programs timed in turn, A B A B, so that a busy moment of a shared machine falls on
// both alike: the ratio of each pair A / B, and its median, least and most.
struct PairedRatio {
    int pairs = 0;          // pairs that both ran
    double median = 0;      // of the pairwise ratios
    double least = 0;
    double most = 0;
    double medianA = 0;     // seconds, over the pairs
    double medianB = 0;
    bool ok() const { return pairs > 0; }
    // "1.23 (1.10 to 1.40 over 7 pairs; 0.52 s / 0.42 s)"
    QString text(int decimals = 2) const;
};

// Runs a() then b(), `pairs` times; each returns its seconds, or a negative number when it
// failed, which drops that pair.
PairedRatio interleavedPairs(const std::function<double()> &a, const std::function<double()> &b,
                             int pairs = 7);
