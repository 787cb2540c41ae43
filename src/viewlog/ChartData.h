// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/RunParser.h"

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

// One channel's line: x in milliseconds since the epoch, y the reading, NaN where the
// reading is not a number (a gap in the line, never a zero).
struct ChartSeries {
    int channel = 0;
    QString name;     // "Vin n (range text)"
    QString unit;     // empty for a range text that is not one of the logger's ranges
    int axis = 0;     // index into ChartData::axisUnits
    QVector<float> y; // the run's own column, shared
    // Per kBlockRows rows: where the lowest and the highest readings are, so that a frame
    // of many rows a column looks at blocks, not at every row.
    struct Block {
        qint32 lowAt = -1;
        qint32 highAt = -1;
        bool gap = false; // a reading in the block is not a number
    };
    static constexpr qsizetype kBlockRows = 64;
    QVector<Block> blocks;
    // The lowest and the highest readings of the first `bandBlocks` blocks, all complete,
    // in order: the axes are chosen again for every row a followed run grows by, and
    // sorting all of a long run's blocks each time cost more than the row itself.
    QVector<float> bandExtremes;
    qsizetype bandBlocks = 0;
};

// Where the chart's time goes on after the clock was set back or forward: rows are charted
// in file order, so the rows after a clock-back are drawn after those before it, and the
// rows after the clock was set forward (the hour that does not exist in spring) follow the
// row before by the time that passed, shifted by `shift` from the time they carry.
struct ClockSegment {
    qsizetype firstRow = 0;
    double start = 0;        // chart time of the segment's first row
    double shift = 0;        // chart time minus written time
    double repeatsUntil = 0; // written times before this are written a second time here
    bool forward = false;    // the clock was set forward, not back
};

// What the chart of one run shows. The file holds minutes only: rows that share a minute
// are spaced evenly within it. Times are the local times as written, counted as if they
// were UTC, so that no time zone rule moves or merges them; show them with Qt::UTC.
struct ChartData {
    QVector<double> x;
    QVector<ClockSegment> segments; // one, and one more after each time the clock was set
    QVector<ChartSeries> series;
    QStringList axisUnits; // the unit of each value axis, in channel order
    // Per axis: the one channel it is drawn for when its unit has other axes, else -1.
    QVector<int> axisChannels;
    // How channels share value axes: one per unit; one per unit unless channels of a unit
    // lie far apart (the load at 850 °C, the door at 110 °C), each group of those close
    // together on an axis of its own; or one per channel.
    enum class AxisChoice { PerUnit, Chosen, PerChannel };
    AxisChoice axisChoice = AxisChoice::PerUnit;
    void setAxisChoice(AxisChoice choice);
    bool minutesShared = false; // some minute holds more than one row

    static ChartData forRun(const RunData &run);
    // Takes the rows of the run from firstNew on, re-spacing the minute they join.
    void appendRows(const RunData &run, qsizetype firstNew);
    qsizetype rowAt(double xMsecs) const; // the nearest row, -1 when there are none
    // The time written in the file for chart time x, and whether that time was written
    // before, ahead of the clock-back.
    double writtenAt(double xMsecs) const;
    // Chart time for a moment of this computer's clock after the run's last row (when a
    // followed run went stale): its local time, in the last clock segment.
    double chartTimeOf(qint64 epochMsecs) const;
    bool repeatedAt(double xMsecs) const;
    bool clockWentBack() const;
    bool clockWentForward() const;
    // A row's reading as shown: with the digits it was written with ("0.5700", not "0.57").
    QString valueText(const ChartSeries &series, qsizetype row) const;
    // Lets go of the run's columns, so that rows appended to the run do not copy them;
    // appendRows() takes them again.
    void releaseRows();

private:
    void assignAxes();

    RunRows m_rows; // shared with the run
    qsizetype m_lastMinuteStart = 0;
};

using Polyline = QVector<QPointF>;
// The points of [x0, x1] drawn into `columns` screen columns: every column keeps the
// minimum and the maximum of its points, and a NaN ends a polyline. Runs no longer than a
// few points per column come back whole. One point either side of the range is kept so
// that lines reach the edges.
// A line also ends where the clock was set forward (`breaksAt`, chart times in order), and
// `blocks` (ChartSeries::blocks), when given, stand for their rows where they fall in one
// column.
QVector<Polyline> decimate(const QVector<double> &x, const QVector<float> &y, double x0, double x1,
                           int columns, const QVector<double> &breaksAt = {},
                           const QVector<ChartSeries::Block> &blocks = {});
// Where lines end: the chart times of the first rows after the clock was set forward.
QVector<double> lineBreaks(const ChartData &chart);
