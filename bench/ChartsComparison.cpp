// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// The chart library question, measured: the same week of seven channels drawn by Qt Charts
// (every point handed to a QLineSeries) and by the viewer's own painter (reduced to
// screen columns), each into a 1280 x 720 image.
#include "ChartsComparison.h"

#include "chart/ChartPainter.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <cmath>

double qtChartsMs(const ChartData &chart, const QSize &size)
{
    QElapsedTimer timer;
    timer.start();
    auto *qchart = new QChart;
    auto *time = new QDateTimeAxis;
    qchart->addAxis(time, Qt::AlignBottom);
    QList<QValueAxis *> axes;
    for (int a = 0; a < chart.axisUnits.size(); ++a) {
        axes << new QValueAxis;
        qchart->addAxis(axes.last(), a % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    for (const ChartSeries &s : chart.series) {
        auto *series = new QLineSeries;
        QList<QPointF> points;
        points.reserve(chart.x.size());
        for (qsizetype i = 0; i < chart.x.size(); ++i)
            if (!std::isnan(s.y[i]))
                points << QPointF(chart.x[i], s.y[i]);
        series->replace(points);
        series->setName(s.name);
        qchart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(axes[s.axis]);
    }
    QChartView view(qchart);
    view.resize(size);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    view.render(&painter);
    return double(timer.nsecsElapsed()) / 1e6;
}

double ownPainterMs(const ChartData &chart, const QSize &size)
{
    QElapsedTimer timer;
    timer.start();
    const auto [x0, x1] = ChartPainter::fullRange(chart);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    ChartPainter(chart, x0, x1).paint(painter, QRectF(QPointF(0, 0), size), QStringLiteral("week"));
    return double(timer.nsecsElapsed()) / 1e6;
}
