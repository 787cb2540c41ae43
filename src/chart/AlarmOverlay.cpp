// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "chart/AlarmOverlay.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

// Prepares a run's alarms for the chart and paints them in two passes. ChartAlarms::of turns the
// alarms into marks on the chart's time axis and a text of the active ones; paintBands then shades
// what lies beyond the limits, and paintMarks draws the vertical lines. Both passes map [x0, x1]
// linearly onto the plot's width, so x1 must be greater than x0, and both clip to the plot and
// restore the painter afterwards.
constexpr double kBandStrip = 4; // pixels of band beside a limit the line does not reach

} // namespace

ChartAlarms ChartAlarms::of(const std::array<ChannelLimits, kChannelCount> &limits,
                            const QVector<Alarm> &alarms, const ChartData &chart, bool following)
{
    ChartAlarms result;
    result.limits = limits;
    QStringList active;
    // A row the chart holds gives its own place on the axis, so that the mark stands exactly at
    // that row's point. An index outside the chart, such as -1, falls back to the alarm's time.
    auto xOf = [&](qsizetype row, qint64 msecs) {
        return row >= 0 && row < chart.x.size() ? chart.x[row] : chart.chartTimeOf(msecs);
    };
    for (const Alarm &a : alarms) {
        // The start of a stale alarm is placed by its time, whatever row it carries.
        const bool stale = a.kind == Alarm::Kind::Stale;
        result.marks << Mark{stale ? chart.chartTimeOf(a.startMsecs)
                                   : xOf(a.startRow, a.startMsecs),
                             true, a.channel, a.level};
        if (a.active() && following)
            active << a.channelText() + ' ' + a.what();
        // An alarm still ongoing has no end to mark.
        if (!a.ongoing())
            result.marks << Mark{xOf(a.endRow, a.endMsecs), false, a.channel, a.level};
    }
    if (!active.isEmpty())
        result.activeText = QStringLiteral("%1 active alarm(s): %2")
                                .arg(active.size())
                                .arg(active.join(QStringLiteral(", ")));
    return result;
}

namespace AlarmOverlay {

QColor levelColour(Alarm::Level level)
{
    return level == Alarm::Level::Critical ? QColor(0xe0, 0x20, 0x20) : QColor(0xf0, 0xa0, 0x00);
}

void paintBands(QPainter &painter, const QRectF &plot, const ChartData &chart,
                const QVector<ChartPainter::Range> &ranges, const QVector<QVector<Polyline>> &lines,
                double x0, double x1, const ChartAlarms &alarms)
{
    painter.save();
    painter.setClipRect(plot);
    QFont small = painter.font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    const double xScale = plot.width() / (x1 - x0);
    for (qsizetype i = 0; i < chart.series.size(); ++i) {
        const ChartSeries &s = chart.series[i];
        if (s.channel < 0 || s.channel >= kChannelCount)
            continue;
        const ChannelLimits &l = alarms.limits[size_t(s.channel)];
        if (!l.any())
            continue;
        // value() gives a default Range for an axis the list does not hold, where an index would
        // run out of bounds.
        const ChartPainter::Range r = ranges.value(s.axis);
        // Pixels grow downwards, so a higher value gives a smaller y. The clamp puts a value out
        // of range one pixel outside the plot: a high limit above the range has its edge at top -
        // 1 and its strip ends there, so the clip hides both. A high limit below the whole range
        // gets its edge at bottom + 1, and the shading still reaches up to the line from there.
        auto y = [&](double v) {
            return std::clamp(plot.bottom() - (v - r.low) * plot.height() / (r.high - r.low),
                              plot.top() - 1, plot.bottom() + 1);
        };
        const struct {
            const std::optional<double> &limit;
            bool high;
            Alarm::Level level;
        } bands[] = {{l.warningHigh, true, Alarm::Level::Warning},
                     {l.criticalHigh, true, Alarm::Level::Critical},
                     {l.warningLow, false, Alarm::Level::Warning},
                     {l.criticalLow, false, Alarm::Level::Critical}};
        // Warnings come before criticals, so where both are exceeded the critical colour lies over
        // the warning's, and both show through because the fill is translucent.
        for (const auto &b : bands) {
            if (!b.limit)
                continue;
            const double edge = y(*b.limit);
            QColor fill = levelColour(b.level);
            fill.setAlpha(64);
            // The band is shaded where this channel's own line is beyond the limit, between
            // the two, and as a narrow strip beside the limit elsewhere: never over the room
            // of another channel that shares the height.
            painter.fillRect(QRectF(QPointF(plot.left(), b.high ? edge - kBandStrip : edge),
                                    QPointF(plot.right(), b.high ? edge : edge + kBandStrip)),
                             fill);
            // Without a pen the polygon gets no outline, which would otherwise run along the limit
            // and the line.
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            for (const Polyline &line : lines.value(i)) {
                // A single point has no width to shade.
                if (line.size() < 2)
                    continue;
                QPolygonF area;
                area.reserve(line.size() + 2);
                // The area starts and ends on the limit's edge, and points on the near side of the
                // limit are held to that edge, so they enclose nothing. With a high limit at pixel
                // 80, a point at pixel 100 becomes 80 and one at 60 stays 60, which shades the 20
                // pixels between.
                area << QPointF(plot.left() + (line.first().x() - x0) * xScale, edge);
                for (const QPointF &p : line)
                    area << QPointF(plot.left() + (p.x() - x0) * xScale,
                                    b.high ? std::min(edge, y(p.y())) : std::max(edge, y(p.y())));
                area << QPointF(plot.left() + (line.last().x() - x0) * xScale, edge);
                painter.drawPolygon(area);
            }
            QPen pen(ChartPainter::channelColour(s.channel), 1, Qt::DashLine);
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.drawLine(QPointF(plot.left(), edge), QPointF(plot.right(), edge));
            // Named at one end, the critical limit at the right and the warning at the left,
            // so that two close limits keep their names apart and each reads as its channel's.
            const QString label =
                QStringLiteral("Vin %1 %2 %3")
                    .arg(s.channel)
                    .arg(b.level == Alarm::Level::Critical ? QStringLiteral("critical")
                                                           : QStringLiteral("warning"))
                    .arg(QString::number(*b.limit));
            const double w = metrics.horizontalAdvance(label);
            const double tx =
                b.level == Alarm::Level::Critical ? plot.right() - w - 4 : plot.left() + 4;
            // The name stands on the band's side of the limit. drawText takes the baseline, so
            // below a low limit the ascent is added to keep the letters clear of the line.
            const double ty = b.high ? edge - 3 : edge + metrics.ascent() + 2;
            painter.drawText(QPointF(tx, ty), label);
        }
    }
    painter.restore();
}

void paintMarks(QPainter &painter, const QRectF &plot, double x0, double x1,
                const ChartAlarms &alarms)
{
    painter.save();
    painter.setClipRect(plot);
    for (const ChartAlarms::Mark &m : alarms.marks) {
        // Leaving out marks beyond the view also keeps half of a flag or a thick line from showing
        // at the plot's edge.
        if (m.x < x0 || m.x > x1)
            continue;
        const double px = plot.left() + (m.x - x0) * plot.width() / (x1 - x0);
        QPen pen(levelColour(m.level), m.start ? 2 : 1, m.start ? Qt::SolidLine : Qt::DashLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
        if (m.start) {
            // A small flag in the channel's colour says whose alarm it is.
            const QColor flag =
                m.channel < 0 ? QColor(Qt::black) : ChartPainter::channelColour(m.channel);
            painter.setPen(Qt::NoPen);
            painter.setBrush(flag);
            painter.drawPolygon(QPolygonF{QPointF(px, plot.top()), QPointF(px + 8, plot.top() + 4),
                                          QPointF(px, plot.top() + 8)});
        }
    }
    painter.restore();
}

} // namespace AlarmOverlay
