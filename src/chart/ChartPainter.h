// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/ChartData.h"

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

struct ChartAlarms;

// Draws a run's chart, the same for the window, the PNG and the SVG: one line per channel,
// a value axis per unit (left, right, then outward), the time along the bottom from the
// rows' dates and times, and a legend.
class ChartPainter {
public:
    ChartPainter(const ChartData &chart, double x0, double x1)
        : m_chart(chart)
        , m_x0(x0)
        , m_x1(x1)
    {}

    struct Range {
        double low = 0;
        double high = 1;
        bool holds(double v) const { return v >= low && v <= high; }
    };
    // Returns the value range of each axis as drawn.
    QVector<Range> paint(QPainter &painter, const QRectF &area, const QString &title) const;
    // Draws the lines on from row `from` over a chart already painted with these ranges.
    void paintRowsFrom(QPainter &painter, const QRectF &area, const QVector<Range> &ranges,
                       qsizetype from) const;
    // Limit bands and alarm marks to draw with the lines; none by default.
    void setAlarms(const ChartAlarms *alarms) { m_alarms = alarms; }
    // Where the lines go inside `area`.
    QRectF plotRect(const QRectF &area) const;

    static QColor channelColour(int channel);
    // The time of row `row` as the file holds it and its readings with their own digits
    // and units: "2026-12-18 09:05   Vin 0: +0025.0 °C   Vin 3: -".
    static QString readout(const ChartData &chart, qsizetype row);
    // The whole run's time span, with a minute's room after a lone row.
    static std::pair<double, double> fullRange(const ChartData &chart);

private:
    Range valueRange(int axis, const QVector<QVector<Polyline>> &lines) const;
    void paintTimeAxis(QPainter &painter, const QRectF &plot, const QRectF &area) const;
    struct LegendItem {
        double x = 0;
        int row = 0;
        double width = 0; // of the name, elided to fit a row
    };
    QVector<LegendItem> legendLayout(const QRectF &area) const;
    int legendRows(const QRectF &area) const;
    void paintValueAxis(QPainter &painter, const QRectF &plot, const QRectF &area, int axis,
                        const Range &range) const;

    const ChartData &m_chart;
    double m_x0;
    double m_x1;
    const ChartAlarms *m_alarms = nullptr;
};
