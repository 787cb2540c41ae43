// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "Measurements.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

qint64 residentKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 50);
}

bool printFigures(const char *heading, const std::vector<Figure> &figures)
{
    bool pass = true;
    std::printf("| %s | Value | Target | Result |\n|---|---|---|---|\n", heading);
    for (const Figure &f : figures) {
        std::printf("| %s | %s | %s | %s |\n", qPrintable(f.what), qPrintable(f.value),
                    qPrintable(f.target), f.pass ? "pass" : "FAIL");
        pass = pass && f.pass;
    }
    std::fflush(stdout);
    return pass;
}
