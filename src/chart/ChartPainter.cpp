// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "chart/ChartPainter.h"

#include "chart/AlarmOverlay.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>
#include <iterator>

namespace {

// Draws the channels' values over time with title, axes, alarms and legend, and words a single row
// for the readout. paint works out the plot's place, reduces each series to polylines for the view
// m_x0 to m_x1, takes each axis's range from those and returns the ranges. paintRowsFrom adds
// later rows on top of that picture, so it needs the same area and view and the ranges paint
// returned. legendLayout serves both the plot's room and the drawing of the legend, which keeps
// the two from overlapping. The scales divide by m_x1 - m_x0, so the view must not be empty.
constexpr double kAxisWidth = 64;
constexpr double kMargin = 12;
constexpr double kLegendHeight = 24;
constexpr double kTitleHeight = 46; // the title, then the axes' units
constexpr double kTimeAxisHeight = 40;
constexpr double kFlagHeight = 10; // an alarm's flag at the top of the plot, and a gap

// Axes alternate between the sides, beginning at the left, as paintValueAxis places them: three
// axes give two at the left and one at the right.
int leftAxes(int axes)
{
    return (axes + 1) / 2;
}

int rightAxes(int axes)
{
    return axes / 2;
}

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over the span.
double niceStep(double span, int ticks)
{
    // The raw step is rounded up to the next round one, so there are not many more ticks than
    // asked for. A span of 90 with 6 ticks gives raw 15 and power 10; 1 * 10 is too small, so the
    // step is 20. The span must be above zero for the logarithm.
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    // Since raw is below ten times its power of ten, only rounding in the logarithm can lead here.
    return 10 * power;
}

// One pixel wide at any scale: a wider pen goes through the stroker, which costs some
// thirty times as much on a long line.
QPen linePen(int channel)
{
    QPen pen(ChartPainter::channelColour(channel), 1.0);
    pen.setCosmetic(true);
    return pen;
}

QString axisTitle(const QString &unit)
{
    return unit.isEmpty() ? QStringLiteral("value") : unit;
}

} // namespace

QColor ChartPainter::channelColour(int channel)
{
    static const QColor colours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                     QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                     QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
    static_assert(std::size(colours) == kChannelCount, "one colour per channel");
    // What is no channel gets no channel's colour.
    return channel >= 0 && channel < kChannelCount ? colours[channel] : QColor(Qt::gray);
}

std::pair<double, double> ChartPainter::fullRange(const ChartData &chart)
{
    // Without rows the last hour stands in, so that the view still has a width.
    if (chart.x.isEmpty()) {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        return {now - 3600000.0, now};
    }
    const double first = chart.x.first(), last = chart.x.last();
    // At least a minute wide, since a single row, or rows that share one moment, would otherwise
    // give a width of zero to divide by.
    return {first, std::max(last, first + 60000.0)};
}

QRectF ChartPainter::plotRect(const QRectF &area) const
{
    // Room for one axis is kept even when the chart has none. With three axes the plot begins 12 +
    // 2 * 64 = 140 pixels from the left and ends 12 + 64 = 76 from the right.
    const int axes = std::max<int>(1, int(m_chart.axisUnits.size()));
    return area.adjusted(kMargin + kAxisWidth * leftAxes(axes), kTitleHeight,
                         -kMargin - kAxisWidth * rightAxes(axes),
                         -kTimeAxisHeight - kLegendHeight * legendRows(area));
}

QVector<ChartPainter::LegendItem> ChartPainter::legendLayout(const QRectF &area) const
{
    // Laid out with the default font, the same for the plot's room and for drawing.
    const QFontMetricsF metrics{QFont()};
    const double left = area.left() + kMargin, right = area.right() - kMargin;
    // The 24 pixels hold the sample line of 18 and a gap of 6 before the name. A longer name is
    // limited to this width and elided when drawn, and the floor of 40 keeps the width positive in
    // a very narrow area.
    const double widest = std::max(40.0, right - left - 24);
    QVector<LegendItem> items;
    double x = left;
    int row = 0;
    for (const ChartSeries &s : m_chart.series) {
        const double text = std::min(metrics.horizontalAdvance(s.name), widest);
        // The first item of a row never wraps, or a name as wide as the area would leave an empty
        // row above it. With left 12, right 312 and names 100 wide, the items start at 12 and 154;
        // the third would start at 296 and end at 420, so it opens the next row at 12.
        if (x > left && x + 24 + text > right) {
            x = left;
            ++row;
        }
        items << LegendItem{x, row, text};
        x += 24 + text + 18;
    }
    return items;
}

int ChartPainter::legendRows(const QRectF &area) const
{
    const QVector<LegendItem> items = legendLayout(area);
    // An empty legend still takes one row. Rows count from 0, so the last item's row tells how
    // many there are.
    return items.isEmpty() ? 1 : items.last().row + 1;
}

ChartPainter::Range ChartPainter::valueRange(int axis,
                                             const QVector<QVector<Polyline>> &lines) const
{
    // Both stay infinite when no line of this axis has a point, which the check after the loop
    // turns into the range 0 to 1.
    double low = INFINITY, high = -INFINITY;
    for (int i = 0; i < m_chart.series.size(); ++i) {
        if (m_chart.series[i].axis != axis)
            continue;
        // The points just outside the view count too: the lines to them cross the edges.
        for (const Polyline &line : lines[i])
            for (const QPointF &p : line) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
    }
    if (!std::isfinite(low))
        return {0, 1};
    // A limit of the axis's channels near their lines is in view too, so that its line is seen.
    if (m_alarms) {
        // A limit counts as near within one height of the lines, or within 5% of their largest
        // size when they are flatter than that. Lines from 10 to 30 give 20, so a limit at 45 is
        // brought into view; a flat line at 100 gives 5, so one at 104 is too. A far limit is left
        // out, as it would squeeze the lines flat.
        const double near = std::max(high - low, 0.05 * std::max(std::abs(low), std::abs(high)));
        for (const ChartSeries &s : m_chart.series) {
            if (s.axis != axis || s.channel < 0 || s.channel >= kChannelCount)
                continue;
            const ChannelLimits &l = m_alarms->limits[size_t(s.channel)];
            for (const std::optional<double> &limit :
                 {l.warningLow, l.warningHigh, l.criticalLow, l.criticalHigh})
                if (limit && *limit >= low - near && *limit <= high + near) {
                    low = std::min(low, *limit);
                    high = std::max(high, *limit);
                }
        }
    }
    // A flat line would give a range of zero height, and the scales divide by it. A constant 100
    // is shown from 95 to 105, a constant 0 from -1 to 1.
    if (high - low < 1e-9) {
        const double pad = std::max(1.0, std::abs(high) * 0.05);
        return {low - pad, high + pad};
    }
    const double pad = (high - low) * 0.05;
    return {low - pad, high + pad};
}

QVector<ChartPainter::Range> ChartPainter::paint(QPainter &painter, const QRectF &area,
                                                 const QString &title) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(area, Qt::white);
    const QRectF plot = plotRect(area);
    // decimate is given a column count of at least 1, even when the area leaves the plot no width.
    const int columns = std::max(1, int(plot.width()));

    QFont titleFont = painter.font();
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left() + kMargin, area.top(), area.width() - 2 * kMargin, 24),
                     Qt::AlignVCenter | Qt::AlignLeft, title);
    QFont font = painter.font();
    font.setBold(false);
    painter.setFont(font);

    painter.setPen(QColor(0xcc, 0xcc, 0xcc));
    painter.drawRect(plot);
    // The empty result tells the caller there are no axes; paintRowsFrom reads ranges with
    // value(), so it does not run out of bounds on it.
    if (m_chart.x.isEmpty()) {
        painter.setPen(Qt::black);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("No rows to chart"));
        painter.restore();
        return {};
    }
    paintTimeAxis(painter, plot, area);

    // Each line is reduced to the plot's columns once, for the axes and for drawing.
    QVector<QVector<Polyline>> lines;
    const QVector<double> breaks = lineBreaks(m_chart);
    for (const ChartSeries &s : m_chart.series)
        lines << decimate(m_chart.x, s.y, m_x0, m_x1, columns, breaks, s.blocks);
    // The ranges are in the order of the axes, because a series' axis number is used as the index
    // below. All of them must be there before the bands are painted, which come next so that the
    // lines lie over them.
    QVector<Range> ranges;
    for (int a = 0; a < m_chart.axisUnits.size(); ++a) {
        ranges << valueRange(a, lines);
        paintValueAxis(painter, plot, area, a, ranges.last());
    }

    if (m_alarms)
        AlarmOverlay::paintBands(painter, plot, m_chart, ranges, lines, m_x0, m_x1, *m_alarms);
    // The lines run on to points just outside the view, and the clip cuts them at the plot's edge.
    painter.setClipRect(plot);
    const double xScale = plot.width() / (m_x1 - m_x0);
    for (int i = 0; i < m_chart.series.size(); ++i) {
        const ChartSeries &s = m_chart.series[i];
        const Range r = ranges[s.axis];
        const double yScale = plot.height() / (r.high - r.low);
        painter.setPen(linePen(s.channel));
        painter.setBrush(channelColour(s.channel));
        for (const Polyline &line : lines[i]) {
            QPolygonF points;
            points.reserve(line.size());
            for (const QPointF &p : line)
                points << QPointF(plot.left() + (p.x() - m_x0) * xScale,
                                  plot.bottom() - (p.y() - r.low) * yScale);
            // A polyline of one point draws nothing, so a lone value between gaps is shown as a
            // dot.
            if (points.size() == 1)
                painter.drawEllipse(points.first(), 2.0, 2.0);
            else
                painter.drawPolyline(points);
        }
    }
    if (m_alarms)
        AlarmOverlay::paintMarks(painter, plot, m_x0, m_x1, *m_alarms);
    // The legend lies below the plot and would be cut away by the clip.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);

    // Legend: a short line in the channel's colour and its name, on as many rows as the
    // names need.
    const QFontMetricsF metrics(painter.font());
    const QVector<LegendItem> legend = legendLayout(area);
    const double top = area.bottom() - kLegendHeight * legendRows(area);
    // legendLayout gives one item per series in the same order, so one index serves both.
    for (int i = 0; i < legend.size(); ++i) {
        const ChartSeries &s = m_chart.series[i];
        const double x = legend[i].x;
        const double y = top + kLegendHeight * (legend[i].row + 0.5);
        painter.setPen(QPen(channelColour(s.channel), 3));
        painter.drawLine(QPointF(x, y), QPointF(x + 18, y));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x + 24, y + metrics.ascent() / 2 - 1),
                         metrics.elidedText(s.name, Qt::ElideRight, legend[i].width));
    }
    painter.restore();
    return ranges;
}

void ChartPainter::paintRowsFrom(QPainter &painter, const QRectF &area,
                                 const QVector<Range> &ranges, qsizetype from) const
{
    // Nothing is erased and no range is worked out again, so new values beyond the old range are
    // cut off at the plot's edge until the whole chart is painted.
    const QRectF plot = plotRect(area);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(plot);
    const double xScale = plot.width() / (m_x1 - m_x0);
    const QVector<double> breaks = lineBreaks(m_chart);
    // The caller checks i > 0 first, since this reads the row before. A break exactly at row i's
    // time counts, one at the time of row i - 1 does not, so each break parts a single pair of
    // rows.
    const auto broken = [&](qsizetype i) { // the clock was set forward just before row i
        return std::any_of(breaks.begin(), breaks.end(), [&](double b) {
            return m_chart.x[i - 1] < b && b <= m_chart.x[i];
        });
    };
    for (const ChartSeries &s : m_chart.series) {
        const Range r = ranges.value(s.axis);
        const double yScale = plot.height() / (r.high - r.low);
        auto at = [&](qsizetype i) {
            return QPointF(plot.left() + (m_chart.x[i] - m_x0) * xScale,
                           plot.bottom() - (s.y[i] - r.low) * yScale);
        };
        painter.setPen(linePen(s.channel));
        painter.setBrush(channelColour(s.channel));
        // The first new row is joined to the one before it, which is already in the picture. A
        // negative `from` starts at the first row.
        for (qsizetype i = std::max<qsizetype>(from, 0); i < s.y.size(); ++i) {
            // A row that is not a number leaves a gap, and the value after it begins again with a
            // dot.
            if (std::isnan(s.y[i]))
                continue;
            if (i > 0 && !std::isnan(s.y[i - 1]) && !broken(i))
                painter.drawLine(at(i - 1), at(i));
            else
                painter.drawEllipse(at(i), 2.0, 2.0);
        }
    }
    painter.restore();
}

void ChartPainter::paintTimeAxis(QPainter &painter, const QRectF &plot, const QRectF &area) const
{
    // In milliseconds, from a minute to 28 days, and rising, because the search below takes the
    // first step that fits.
    static const double steps[] = {60e3,    120e3,   300e3,    600e3,    900e3,
                                   1800e3,  3600e3,  7200e3,   10800e3,  21600e3,
                                   43200e3, 86400e3, 172800e3, 604800e3, 2419200e3};
    const double span = m_x1 - m_x0;
    // About one label per 110 pixels. A plot 660 wide wants 6: over a span of six hours the half
    // hour would give 12 ticks, so the step is an hour. When no step fits, the largest stays.
    const int wanted = std::max(2, int(plot.width() / 110));
    double step = steps[std::size(steps) - 1];
    for (double s : steps)
        if (span / s <= wanted) {
            step = s;
            break;
        }
    const bool days = step >= 86400e3 || span > 86400e3;
    const QFontMetricsF metrics(painter.font());
    // Formatted as UTC so that the time zone of the computer does not shift the times the file
    // holds.
    const auto written = [](double t, const QString &format) {
        return QDateTime::fromMSecsSinceEpoch(qint64(t), Qt::UTC).toString(format);
    };
    const auto xOf = [&](double t) { return plot.left() + (t - m_x0) * plot.width() / span; };
    // Ticks fall on round written times in each stretch of the clock; a time the file holds
    // twice (the hour repeated when the clock went back) is labelled "again".
    for (qsizetype k = 0; k < m_chart.segments.size(); ++k) {
        const ClockSegment &segment = m_chart.segments[k];
        // The first stretch covers the view from its left edge; a later one begins at its clock
        // change or at that edge, whichever comes later.
        const double from = k == 0 ? m_x0 : std::max(m_x0, segment.start);
        const double to =
            k + 1 < m_chart.segments.size() ? std::min(m_x1, m_chart.segments[k + 1].start) : m_x1;
        if (from > to)
            continue;
        // The first stretch begins with no clock change, and a change left of the view has no line
        // in it.
        if (k > 0 && segment.start >= m_x0) {
            const double px = xOf(segment.start);
            painter.setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DashLine));
            painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
            painter.setPen(Qt::black);
            // Below the flag of an alarm that started at the same row.
            painter.drawText(QPointF(px + 4, plot.top() + kFlagHeight + metrics.ascent() + 2),
                             segment.forward ? QStringLiteral("clock set forward")
                                             : QStringLiteral("clock set back"));
        }
        // Rounding is done in written time: the shift is taken off, the result rounded up to a
        // whole step, and the shift put back. With a step of 3600 s, a shift of 600 s and a start
        // at 5000 s, 4400 s rounds up to 7200 s, so the tick stands at 7800 s and reads 02:00. A
        // tick exactly on a clock change is left to the stretch that begins there; the last
        // stretch includes its own end.
        for (double t = std::ceil((from - segment.shift) / step) * step + segment.shift;
             t < to || (t <= to && k + 1 == m_chart.segments.size()); t += step) {
            const double px = xOf(t);
            painter.setPen(QColor(0xee, 0xee, 0xee));
            painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
            painter.setPen(Qt::black);
            painter.drawLine(QPointF(px, plot.bottom()), QPointF(px, plot.bottom() + 4));
            QString label = written(t - segment.shift,
                                    days ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm"));
            if (t - segment.shift < segment.repeatsUntil)
                label += QStringLiteral(" again");
            const double w = metrics.horizontalAdvance(label);
            // Kept inside the picture: the last label must not be cut at the edge.
            const double tx = std::clamp(px - w / 2, area.left() + 2, area.right() - w - 2);
            painter.drawText(QPointF(tx, plot.bottom() + 6 + metrics.ascent()), label);
        }
    }
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    // The ends are turned back into written time, so that they agree with the labels above them.
    const QString range = written(m_chart.writtenAt(m_x0), format) + QStringLiteral(" to ")
                          + written(m_chart.writtenAt(m_x1), format);
    painter.drawText(
        QRectF(plot.left(), plot.bottom() + 8 + metrics.height(), plot.width(), metrics.height()),
        Qt::AlignHCenter, range);
}

void ChartPainter::paintValueAxis(QPainter &painter, const QRectF &plot, const QRectF &area,
                                  int axis, const Range &range) const
{
    // Even axes stand at the left and odd ones at the right, each pair one axis width further out:
    // axis 2 is 64 pixels left of axis 0, axis 3 as far right of axis 1.
    const bool left = axis % 2 == 0;
    const int outward = axis / 2;
    const double edge =
        left ? plot.left() - outward * kAxisWidth : plot.right() + outward * kAxisWidth;
    const double dir = left ? -1 : 1;
    const QFontMetricsF metrics(painter.font());
    painter.setPen(Qt::black);
    painter.drawLine(QPointF(edge, plot.top()), QPointF(edge, plot.bottom()));
    const double step = niceStep(range.high - range.low, std::max(2, int(plot.height() / 50)));
    // As many decimals as the step needs: 0.05 has a logarithm of about -1.3, rounded down to -2,
    // so two; a step of 20 gives a negative count, which becomes 0.
    const int decimals = std::max(0, int(-std::floor(std::log10(step))));
    for (double v = std::ceil(range.low / step) * step; v <= range.high; v += step) {
        const double py =
            plot.bottom() - (v - range.low) * plot.height() / (range.high - range.low);
        // The first axis alone draws grid lines, as those of several scales would cross the plot
        // at unrelated heights.
        if (axis == 0) {
            painter.setPen(QColor(0xee, 0xee, 0xee));
            painter.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
            painter.setPen(Qt::black);
        }
        painter.drawLine(QPointF(edge, py), QPointF(edge + 4 * dir, py));
        // Adding up steps can leave a tiny remainder where zero is meant, which could print as
        // "-0"; a value within half a step of zero is written as 0.
        const QString label = QString::number(std::abs(v) < step / 2 ? 0.0 : v, 'f', decimals);
        const double w = metrics.horizontalAdvance(label);
        const double tx = left ? edge - 6 - w : edge + 6;
        painter.drawText(QPointF(tx, py + metrics.ascent() / 2 - 1), label);
    }
    // An axis of one channel among others of its unit is named and coloured after it.
    const int channel = m_chart.axisChannels.value(axis, -1);
    QString title = axisTitle(m_chart.axisUnits[axis]);
    if (channel >= 0) {
        title = QStringLiteral("Vin %1 %2").arg(channel).arg(title);
        painter.setPen(channelColour(channel));
    }
    const double w = metrics.horizontalAdvance(title);
    painter.drawText(
        QPointF(left ? edge - w / 2 - 8 : edge - w / 2 + 8, area.top() + kTitleHeight - 6), title);
}

QString ChartPainter::readout(const ChartData &chart, qsizetype row)
{
    // The row must be one the chart holds, as it is used as an index unchecked.
    const double written = chart.writtenAt(chart.x[row]);
    QString text = QDateTime::fromMSecsSinceEpoch(qint64(written), Qt::UTC)
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (chart.repeatedAt(chart.x[row]))
        text += QObject::tr(" (again, after the clock was set back)");
    for (const ChartSeries &s : chart.series) {
        const QString value = chart.valueText(s, row);
        text += QStringLiteral("   Vin %1: %2")
                    .arg(s.channel)
                    .arg(value.isEmpty() ? QStringLiteral("-") : value + ' ' + s.unit);
    }
    // A series without a unit leaves a space after its value, which is cut off at the end of the
    // text.
    return text.trimmed();
}
