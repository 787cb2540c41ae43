// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/ChartData.h"

#include "viewlog/RangeUnits.h"
#include "viewlog/Readings.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kMinuteMsecs = 60000.0;
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kUnixEpochJulianDay = 2440588;

// "MM/DD/YYYY,HH:MM" as milliseconds, counted as if the local time written were UTC.
double writtenMsecs(const QByteArray &stamp)
{
    const auto number = [&](int at, int digits) {
        int n = 0;
        for (int i = at; i < at + digits; ++i)
            n = n * 10 + (stamp[i] - '0');
        return n;
    };
    const qint64 day = QDate(number(6, 4), number(0, 2), number(3, 2)).toJulianDay();
    return double((day - kUnixEpochJulianDay) * 86400000
                  + (number(11, 2) * 60 + number(14, 2)) * qint64(kMinuteMsecs));
}

quint8 decimalsOf(const QByteArray &reading)
{
    const qsizetype mark = reading.indexOf('.');
    return mark < 0 ? 0 : quint8(std::min<qsizetype>(reading.size() - mark - 1, 255));
}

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
        s.decimals.resize(from);
        for (qsizetype i = from; i < run.rows.size(); ++i) {
            const QByteArray &reading = run.rows[i].readings[size_t(s.channel)];
            s.y << readingValue(reading).value_or(kGap);
            s.decimals << decimalsOf(reading);
        }
    }
    while (!segments.isEmpty() && segments.last().firstRow >= from && segments.size() > 1)
        segments.removeLast();
    if (segments.isEmpty())
        segments << ClockSegment();
    double previous = from > 0 ? writtenMsecs(run.rows[from - 1].stamp) : -INFINITY;
    double highest = previous;
    if (segments.size() > 1)
        highest = std::max(highest, segments.last().repeatsUntil - kMinuteMsecs);
    qsizetype i = from;
    while (i < run.rows.size()) {
        qsizetype end = i + 1;
        while (end < run.rows.size() && run.rows[end].stamp == run.rows[i].stamp)
            ++end;
        const double written = writtenMsecs(run.rows[i].stamp);
        if (written < previous) {
            // The clock went back: this minute is charted just after the one before it.
            ClockSegment segment;
            segment.firstRow = i;
            segment.shift = previous + kMinuteMsecs - written + segments.last().shift;
            segment.start = written + segment.shift;
            segment.repeatsUntil = highest + kMinuteMsecs;
            segments << segment;
        }
        if (i == 0)
            segments.first().start = written;
        const double shift = segments.last().shift;
        const qsizetype count = end - i;
        if (count > 1)
            minutesShared = true;
        for (qsizetype k = 0; k < count; ++k)
            x << written + shift + kMinuteMsecs * double(k) / double(count);
        previous = written;
        highest = std::max(highest, written);
        m_lastMinuteStart = i;
        i = end;
    }
}

double ChartData::writtenAt(double xMsecs) const
{
    for (qsizetype i = segments.size() - 1; i > 0; --i)
        if (xMsecs >= segments[i].start)
            return xMsecs - segments[i].shift;
    return segments.isEmpty() ? xMsecs : xMsecs - segments.first().shift;
}

double ChartData::chartTimeOf(qint64 epochMsecs) const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epochMsecs);
    const double written =
        double(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
    return written + (segments.isEmpty() ? 0.0 : segments.last().shift);
}

bool ChartData::repeatedAt(double xMsecs) const
{
    for (qsizetype i = segments.size() - 1; i > 0; --i)
        if (xMsecs >= segments[i].start)
            return xMsecs - segments[i].shift < segments[i].repeatsUntil;
    return false;
}

QString ChartData::valueText(const ChartSeries &series, qsizetype row)
{
    const double v = series.y.value(row, kGap);
    if (std::isnan(v))
        return QString();
    return QString::number(v, 'f', series.decimals.value(row));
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
