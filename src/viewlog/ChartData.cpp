// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/ChartData.h"

#include "viewlog/RangeUnits.h"
#include "viewlog/Readings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kMinuteMsecs = 60000.0;
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

} // namespace

ChartData ChartData::forRun(const RunData &run)
{
    ChartData chart;
    for (int c : run.summary.channelsInUse()) {
        ChartSeries series;
        series.channel = c;
        const QString range = run.summary.ranges.value(c);
        series.name = range.isEmpty() ? QStringLiteral("Vin %1").arg(c)
                                      : QStringLiteral("Vin %1 (%2)").arg(c).arg(range);
        series.unit = unitForRange(range);
        series.axis = int(chart.axisUnits.indexOf(series.unit));
        if (series.axis < 0) {
            series.axis = int(chart.axisUnits.size());
            chart.axisUnits << series.unit;
        }
        chart.series << series;
    }
    chart.appendRows(run, 0);
    return chart;
}

void ChartData::appendRows(const RunData &run, qsizetype firstNew)
{
    const qsizetype from = std::min(firstNew, m_lastMinuteStart);
    x.resize(from);
    for (ChartSeries &s : series) {
        s.y.resize(from);
        for (qsizetype i = from; i < run.rows.size(); ++i)
            s.y << readingValue(run.rows[i].readings[size_t(s.channel)]).value_or(kGap);
    }
    qsizetype i = from;
    while (i < run.rows.size()) {
        qsizetype end = i + 1;
        while (end < run.rows.size() && run.rows[end].minuteMsecs == run.rows[i].minuteMsecs)
            ++end;
        const qsizetype count = end - i;
        if (count > 1)
            minutesShared = true;
        for (qsizetype k = 0; k < count; ++k)
            x << double(run.rows[i].minuteMsecs) + kMinuteMsecs * double(k) / double(count);
        m_lastMinuteStart = i;
        i = end;
    }
}

qsizetype ChartData::rowAt(double xMsecs) const
{
    if (x.isEmpty())
        return -1;
    const auto it = std::lower_bound(x.begin(), x.end(), xMsecs);
    if (it == x.end())
        return x.size() - 1;
    const qsizetype i = it - x.begin();
    if (i > 0 && xMsecs - x[i - 1] < *it - xMsecs)
        return i - 1;
    return i;
}

QVector<Polyline> decimate(const QVector<double> &x, const QVector<double> &y, double x0, double x1,
                           int columns)
{
    QVector<Polyline> lines;
    if (x.isEmpty() || columns < 1 || !(x1 > x0))
        return lines;
    qsizetype first = std::lower_bound(x.begin(), x.end(), x0) - x.begin();
    qsizetype last = std::upper_bound(x.begin(), x.end(), x1) - x.begin();
    first = std::max<qsizetype>(0, first - 1);
    last = std::min<qsizetype>(x.size(), last + 1);
    Polyline current;
    auto endLine = [&] {
        if (!current.isEmpty())
            lines << current;
        current.clear();
    };
    if (last - first <= 4 * qsizetype(columns)) {
        for (qsizetype i = first; i < last; ++i) {
            if (std::isnan(y[i]))
                endLine();
            else
                current << QPointF(x[i], y[i]);
        }
        endLine();
        return lines;
    }
    const double perColumn = (x1 - x0) / columns;
    qsizetype column = std::numeric_limits<qsizetype>::min();
    qsizetype minAt = -1, maxAt = -1;
    auto flush = [&] {
        if (minAt < 0)
            return;
        const qsizetype a = std::min(minAt, maxAt), b = std::max(minAt, maxAt);
        current << QPointF(x[a], y[a]);
        if (b != a)
            current << QPointF(x[b], y[b]);
        minAt = maxAt = -1;
    };
    for (qsizetype i = first; i < last; ++i) {
        const qsizetype c = qsizetype(std::floor((x[i] - x0) / perColumn));
        if (c != column) {
            flush();
            column = c;
        }
        if (std::isnan(y[i])) {
            flush();
            endLine();
            continue;
        }
        if (minAt < 0 || y[i] < y[minAt])
            minAt = i;
        if (maxAt < 0 || y[i] > y[maxAt])
            maxAt = i;
    }
    flush();
    endLine();
    return lines;
}
