// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "Measurements.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

// Shared tools of the benchmarks: they read this process's memory from the kernel, reduce timings
// to medians and ratios, and print the result table. Failure travels as a value: a negative
// reading or time means there is none, and a PairedRatio without pairs says so through ok(). The
// line sought in the status file must begin with the given field, colon included, and the number
// after it is returned.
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
    // Takes an actual value, with no averaging: of 7 values the median is index 3, of 4 it is
    // index 2, the upper of the middle two. The limit keeps p = 100 inside the list.
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 50);
}

bool printFigures(const char *heading, const std::vector<Figure> &figures, const QString &command)
{
    bool pass = true;
    if (command.isEmpty())
        std::printf("| %s | Value | Target | Result |\n|---|---|---|---|\n", heading);
    else
        std::printf("| %s | Value | Target | Result | Reproduce |\n|---|---|---|---|---|\n",
                    heading);
    for (const Figure &f : figures) {
        std::printf("| %s | %s | %s | %s |", qPrintable(f.what), qPrintable(f.value),
                    qPrintable(f.target), f.pass ? "pass" : "FAIL");
        if (!command.isEmpty())
            std::printf(" %s |", f.figure.isEmpty()
                                     ? ""
                                     : qPrintable("`" + command + " --figure " + f.figure + "`"));
        std::printf("\n");
        // A failed row does not stop the loop, so the table is printed in full.
        pass = pass && f.pass;
    }
    std::fflush(stdout);
    return pass;
}

QString PairedRatio::text(int decimals) const
{
    if (!ok())
        return QStringLiteral("no pair ran");
    const auto f = [](double v, int d) { return QString::number(v, 'f', d); };
    return QStringLiteral("%1 (%2 to %3 over %4 pairs; %5 s / %6 s)")
        .arg(f(median, decimals), f(least, decimals), f(most, decimals))
        .arg(pairs)
        .arg(f(medianA, 3), f(medianB, 3));
}

PairedRatio interleavedPairs(const std::function<double()> &a, const std::function<double()> &b,
                             int pairs)
{
    std::vector<double> ratios, as, bs;
    for (int i = 0; i < pairs; ++i) {
        const double x = a();
        const double y = b();
        // A zero for b is dropped along with the failures because it is the divisor.
        if (x < 0 || y <= 0)
            continue;
        ratios.push_back(x / y);
        as.push_back(x);
        bs.push_back(y);
    }
    PairedRatio r;
    r.pairs = int(ratios.size());
    if (ratios.empty())
        return r;
    r.median = median(ratios);
    r.least = *std::min_element(ratios.begin(), ratios.end());
    r.most = *std::max_element(ratios.begin(), ratios.end());
    // These medians are taken separately, so their quotient need not equal the median ratio.
    r.medianA = median(as);
    r.medianB = median(bs);
    return r;
}
