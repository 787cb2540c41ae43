// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "chart/AlarmOverlay.h"
#include "chart/ChartPainter.h"
#include "viewlog/ChartData.h"

#include <QImage>
#include <QString>
#include <QWidget>

// The chart of the chosen run on screen: the wheel or + and - zoom the time around the
// pointer, dragging or the arrow keys pan, Home or a double click shows the whole run
// again, and the time and values of the row under the pointer follow it.
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget *parent = nullptr);

    void setChart(const ChartData &chart, const QString &title);
    // The run grew from row firstNew on: a view that showed its end keeps showing it.
    void appendRows(const RunData &run, qsizetype firstNew);
    // Before rows are appended to the run shown: see ChartData::releaseRows().
    void releaseRows() { m_chart.releaseRows(); }
    const ChartData &chart() const { return m_chart; }
    // How the channels share value axes, for this chart and those shown after it.
    void setAxisChoice(ChartData::AxisChoice choice);
    ChartData::AxisChoice axisChoice() const { return m_axisChoice; }
    // The limit bands and alarm marks drawn with the lines.
    void setAlarms(const ChartAlarms &alarms);
    const ChartAlarms &alarms() const { return m_alarms; }
    // For the chart's accessible description: the active alarms, empty when none.
    const QString &activeAlarmsText() const { return m_alarms.activeText; }
    const QString &title() const { return m_title; }
    double viewStart() const { return m_x0; }
    double viewEnd() const { return m_x1; }

public slots:
    void showWholeRun();
    void showSpan(double x0, double x1); // within the run, at least the smallest span
    void zoom(double factor, double aroundMsecs);
    void pan(double fraction);

signals:
    void readout(const QString &text);
    void painted(); // the chart as it is now is on screen

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double timeAt(double px) const;
    void changed(); // the view or the chart changed: paint it all again
    void updateReadout(double px);

    ChartData m_chart;
    ChartData::AxisChoice m_axisChoice = ChartData::AxisChoice::Chosen;
    QString m_title;
    ChartAlarms m_alarms;
    double m_x0 = 0;
    double m_x1 = 1;
    bool m_dragging = false;
    double m_dragFrom = 0;
    double m_dragX0 = 0;
    double m_pointerX = -1;
    // The chart as last painted whole; rows that arrive while it is followed are drawn on
    // it where they fit, rather than the whole chart again for every row.
    QImage m_painted;
    QVector<ChartPainter::Range> m_paintedRanges;
    bool m_paintedValid = false;
};
