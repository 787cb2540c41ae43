// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/ChartData.h"

#include "viewlog/RangeUnits.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double kMinuteMsecs = 60000.0;
constexpr qint64 kUnixEpochJulianDay = 2440588;

// The written time jumps ahead of the time that passed by at least this much where the
// clock was set forward.
constexpr qint64 kForwardJumpMsecs = 30 * 60000;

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
        chart.series << series;
    }
    chart.appendRows(run, 0);
    return chart;
}

void ChartData::setAxisChoice(AxisChoice choice)
{
    axisChoice = choice;
    assignAxes();
}

namespace {

// Where a channel's readings mostly lie: from the 10th to the 90th percentile of its
// blocks' lowest and highest readings, so that a heating-up or a short excursion does not
// count; none for a channel with no number. The complete blocks' extremes are kept in
// order as they come; only the block still filling is looked at anew.
std::optional<std::pair<double, double>> usualBand(ChartSeries &s)
{
    const qsizetype complete = std::min(s.blocks.size(), s.y.size() / ChartSeries::kBlockRows);
    if (s.bandBlocks > complete) {
        s.bandExtremes.clear();
        s.bandBlocks = 0;
    }
    // Read only: the column stays shared with the run.
    const QVector<float> &y = s.y;
    const QVector<ChartSeries::Block> &blocks = s.blocks;
    QVector<float> &sorted = s.bandExtremes;
    const qsizetype before = sorted.size();
    for (qsizetype b = s.bandBlocks; b < complete; ++b)
        if (blocks[b].lowAt >= 0)
            sorted << y[blocks[b].lowAt] << y[blocks[b].highAt];
    if (sorted.size() - before > 8) // more than a few blocks at once: read, not followed
        std::sort(sorted.begin(), sorted.end());
    else
        for (qsizetype i = before; i < sorted.size(); ++i)
            std::rotate(std::upper_bound(sorted.begin(), sorted.begin() + i, sorted[i]),
                        sorted.begin() + i, sorted.begin() + i + 1);
    s.bandBlocks = complete;
    QVector<float> filling; // the extremes of the blocks not complete yet, in order
    for (qsizetype b = complete; b < blocks.size(); ++b)
        if (blocks[b].lowAt >= 0)
            filling << y[blocks[b].lowAt] << y[blocks[b].highAt];
    std::sort(filling.begin(), filling.end());
    const qsizetype count = sorted.size() + filling.size();
    if (count == 0)
        return std::nullopt;
    // The k-th lowest of both: filling[j] stands after the sorted ones not above it.
    const auto at = [&](double fraction) {
        const auto k = qsizetype(fraction * double(count - 1));
        qsizetype placedBefore = 0;
        for (qsizetype j = 0; j < filling.size(); ++j) {
            const qsizetype place =
                (std::upper_bound(sorted.begin(), sorted.end(), filling[j]) - sorted.begin()) + j;
            if (place == k)
                return double(filling[j]);
            if (place < k)
                ++placedBefore;
        }
        return double(sorted[k - placedBefore]);
    };
    return std::pair<double, double>(at(0.1), at(0.9));
}

// Two bands are read well on one axis when together they span no more than ten times the
// wider of them (each then has a tenth of the axis at least); a flat band counts as 5% of
// its value wide.
bool closeTogether(const std::pair<double, double> &a, const std::pair<double, double> &b)
{
    const auto width = [](const std::pair<double, double> &band) {
        return std::max({band.second - band.first,
                         0.05 * std::max(std::abs(band.first), std::abs(band.second)), 1e-9});
    };
    const double together = std::max(a.second, b.second) - std::min(a.first, b.first);
    return together <= 10 * std::max(width(a), width(b));
}

} // namespace

void ChartData::assignAxes()
{
    axisUnits.clear();
    axisChannels.clear();
    QVector<std::optional<std::pair<double, double>>> bands; // per axis, its channels' together
    for (ChartSeries &s : series) {
        const std::optional<std::pair<double, double>> band =
            axisChoice == AxisChoice::Chosen ? usualBand(s) : std::nullopt;
        s.axis = -1;
        for (int a = 0; a < axisUnits.size() && axisChoice != AxisChoice::PerChannel; ++a) {
            if (axisUnits[a] != s.unit)
                continue;
            if (band && bands[a] && !closeTogether(*band, *bands[a]))
                continue;
            s.axis = a;
            if (band)
                bands[a] = bands[a]
                               ? std::pair<double, double>(std::min(bands[a]->first, band->first),
                                                           std::max(bands[a]->second, band->second))
                               : *band;
            break;
        }
        if (s.axis < 0) {
            s.axis = int(axisUnits.size());
            axisUnits << s.unit;
            bands << band;
        }
    }
    for (int a = 0; a < axisUnits.size(); ++a) {
        int channel = -1, count = 0;
        for (const ChartSeries &s : series)
            if (s.axis == a) {
                channel = s.channel;
                ++count;
            }
        axisChannels << (count == 1 && axisUnits.count(axisUnits[a]) > 1 ? channel : -1);
    }
}

void ChartData::appendRows(const RunData &run, qsizetype firstNew)
{
    const qsizetype from = std::min(firstNew, m_lastMinuteStart);
    x.resize(from);
    // Room for an eighth more rows than now: a followed run grows by a row at a time, and
    // room for just the rows there are would copy all of them again for every row.
    if (x.capacity() < run.rows.size())
        x.reserve(run.rows.size() + run.rows.size() / 8);
    m_rows = run.rows;
    for (ChartSeries &s : series) {
        s.y = run.rows.values(s.channel);
        s.blocks.resize(from / ChartSeries::kBlockRows);
        if (firstNew < s.bandBlocks * ChartSeries::kBlockRows) { // rows kept in order changed
            s.bandExtremes.clear();
            s.bandBlocks = 0;
        }
        const QVector<float> &y = s.y; // read only: the column stays shared with the run
        for (qsizetype b = s.blocks.size() * ChartSeries::kBlockRows; b < y.size();
             b += ChartSeries::kBlockRows) {
            ChartSeries::Block block;
            for (qsizetype i = b; i < std::min(y.size(), b + ChartSeries::kBlockRows); ++i) {
                const float v = y[i];
                if (std::isnan(v)) {
                    block.gap = true;
                    continue;
                }
                if (block.lowAt < 0 || v < y[block.lowAt])
                    block.lowAt = qint32(i);
                if (block.highAt < 0 || v > y[block.highAt])
                    block.highAt = qint32(i);
            }
            s.blocks << block;
        }
    }
    while (!segments.isEmpty() && segments.last().firstRow >= from && segments.size() > 1)
        segments.removeLast();
    if (segments.isEmpty())
        segments << ClockSegment();
    const RunRows &rows = run.rows;
    double previous = from > 0 ? double(rows.writtenMsecs(from - 1)) : -INFINITY;
    qint64 previousMoment = from > 0 ? rows.minuteMsecs(from - 1) : 0;
    double highest = previous;
    if (segments.size() > 1)
        highest = std::max(highest, segments.last().repeatsUntil - kMinuteMsecs);
    qsizetype i = from;
    while (i < rows.size()) {
        qsizetype end = i + 1;
        while (end < rows.size() && rows.sameMinuteAsBefore(end))
            ++end;
        const double written = double(rows.writtenMsecs(i));
        const qint64 moment = rows.minuteMsecs(i);
        const bool forward =
            i > 0 && written > previous
            && (written - previous) - double(moment - previousMoment) >= double(kForwardJumpMsecs);
        if (written < previous || forward) {
            // The clock went back: this minute is charted just after the one before it.
            ClockSegment segment;
            segment.firstRow = i;
            segment.shift = previous + kMinuteMsecs - written + segments.last().shift;
            segment.start = written + segment.shift;
            segment.repeatsUntil = forward ? -INFINITY : highest + kMinuteMsecs;
            segment.forward = forward;
            if (forward) // as long after the row before as the time that passed
                segment.shift += double(moment - previousMoment) - kMinuteMsecs;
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
        previousMoment = moment;
        highest = std::max(highest, written);
        m_lastMinuteStart = i;
        i = end;
    }
    assignAxes(); // the rows may have moved a channel away from the others of its unit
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

bool ChartData::clockWentBack() const
{
    return std::any_of(segments.begin() + std::min<qsizetype>(1, segments.size()), segments.end(),
                       [](const ClockSegment &s) { return !s.forward; });
}

bool ChartData::clockWentForward() const
{
    return std::any_of(segments.begin(), segments.end(),
                       [](const ClockSegment &s) { return s.forward; });
}

QString ChartData::valueText(const ChartSeries &series, qsizetype row) const
{
    // From the reading's own number, not from the float drawn, which holds fewer digits.
    const std::optional<double> v =
        row >= 0 && row < m_rows.size() ? m_rows.number(row, series.channel) : std::nullopt;
    if (!v || std::isnan(series.y.value(row, NAN)))
        return QString();
    return QString::number(*v, 'f', m_rows.decimals(row, series.channel));
}

void ChartData::releaseRows()
{
    m_rows = RunRows();
    for (ChartSeries &s : series)
        s.y = QVector<float>();
}

QVector<double> lineBreaks(const ChartData &chart)
{
    QVector<double> breaks;
    for (const ClockSegment &s : chart.segments)
        if (s.forward)
            breaks << s.start;
    return breaks;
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

QVector<Polyline> decimate(const QVector<double> &x, const QVector<float> &y, double x0, double x1,
                           int columns, const QVector<double> &breaksAt,
                           const QVector<ChartSeries::Block> &blocks)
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
    qsizetype nextBreak =
        std::lower_bound(breaksAt.begin(), breaksAt.end(), x[first]) - breaksAt.begin();
    // Whether a line must end before point i: the clock was set forward since the last one.
    const auto breaksBefore = [&](qsizetype i) {
        if (nextBreak >= breaksAt.size() || x[i] < breaksAt[nextBreak])
            return false;
        while (nextBreak < breaksAt.size() && x[i] >= breaksAt[nextBreak])
            ++nextBreak;
        return true;
    };
    if (last - first <= 4 * qsizetype(columns)) {
        for (qsizetype i = first; i < last; ++i) {
            if (breaksBefore(i))
                endLine();
            if (std::isnan(y[i]))
                endLine();
            else
                current << QPointF(x[i], double(y[i]));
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
        current << QPointF(x[a], double(y[a]));
        if (b != a)
            current << QPointF(x[b], double(y[b]));
        minAt = maxAt = -1;
    };
    const auto columnOf = [&](qsizetype i) {
        return qsizetype(std::floor((x[i] - x0) / perColumn));
    };
    constexpr qsizetype kB = ChartSeries::kBlockRows;
    for (qsizetype i = first; i < last; ++i) {
        const qsizetype c = columnOf(i);
        if (c != column) {
            flush();
            column = c;
        }
        if (breaksBefore(i)) {
            flush();
            endLine();
        }
        // A whole block in this column, with no gap and no clock set forward inside it.
        if (i % kB == 0 && i + kB <= last && i / kB < blocks.size()) {
            const ChartSeries::Block &b = blocks[i / kB];
            const bool breakInside =
                nextBreak < breaksAt.size() && breaksAt[nextBreak] <= x[i + kB - 1];
            if (!b.gap && !breakInside && columnOf(i + kB - 1) == c && b.lowAt >= 0) {
                if (minAt < 0 || y[b.lowAt] < y[minAt])
                    minAt = b.lowAt;
                if (maxAt < 0 || y[b.highAt] > y[maxAt])
                    maxAt = b.highAt;
                i += kB - 1;
                continue;
            }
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
