// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "chart/ChartPainter.h"
#include "alarm/Alarm.h"
#include "alarm/ChannelLimits.h"
#include "format/LogFormat.h"

#include <QColor>
#include <QString>
#include <QVector>

#include <array>

class QPainter;
class QRectF;

// What the chart shows of the alarms: each channel's limit bands, and a mark where each
// alarm started and ended.
struct ChartAlarms {
    struct Mark {
        double x = 0; // milliseconds since the epoch, on the chart's time axis
        bool start = true;
        int channel = -1;
        Alarm::Level level = Alarm::Level::Warning;
    };
    std::array<ChannelLimits, kChannelCount> limits;
    QVector<Mark> marks;
    QString activeText; // "2 active alarms: Vin 0 critical high, ...", empty when none

    static ChartAlarms of(const std::array<ChannelLimits, kChannelCount> &limits, const QVector<Alarm> &alarms,
                          const ChartData &chart, bool following);
};

namespace AlarmOverlay {

QColor levelColour(Alarm::Level level);
// Under the lines: the band beyond each limit, shaded in the level's colour where the
// channel's own line (`lines`, per series, as drawn over [x0, x1]) is beyond it and as a
// narrow strip beside it elsewhere, and the limit's line in the channel's colour, named.
void paintBands(QPainter &painter, const QRectF &plot, const ChartData &chart,
                const QVector<ChartPainter::Range> &ranges, const QVector<QVector<Polyline>> &lines,
                double x0, double x1, const ChartAlarms &alarms);
// Over the lines: a solid line where an alarm started, a dashed one where it ended.
void paintMarks(QPainter &painter, const QRectF &plot, double x0, double x1,
                const ChartAlarms &alarms);

} // namespace AlarmOverlay
