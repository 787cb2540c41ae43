// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"
#include "alarm/AlarmSettings.h"
#include "alarm/RateOfChange.h"
#include "viewlog/RunParser.h"

#include <QList>
#include <QVector>

// Judges a run's rows one at a time, in order, against its alarm settings: the same rules
// for a run read after the fact and for one followed as it grows.
//
// A limit's alarm starts on the row that makes delayRows rows in a row beyond the limit
// (above a high limit, below a low one) and ends on the first row back inside by the
// hysteresis. A reading that is not a number neither counts toward the delay nor resets
// it, and ends no alarm: the not-a-number alarm tells of it. A rate limit is judged the
// same way on the channel's rate of change over its rateMinutes. With latch, an alarm
// whose condition ended stays active until it is acknowledged.
class AlarmTracker {
public:
    AlarmTracker(const AlarmSettings &settings, const QList<int> &channelsInUse);

    // Returns the indices in alarms() of the alarms the row started or ended.
    QVector<qsizetype> feed(const RunRow &row);
    // The same for row `row` of a run's rows, from their columns.
    QVector<qsizetype> feed(const RunRows &rows, qsizetype row);
    using Values = std::array<std::optional<double>, kChannelCount>; // by channel, none for a gap
    QVector<qsizetype> feed(qint64 minuteMsecs, const Values &values);
    // The stale-run alarm starts once nowMsecs reaches the deadline and ends with the
    // next row; true when it started now.
    bool judgeStale(qint64 nowMsecs, qint64 deadlineMsecs);
    // A stop line ends the stale-run alarm; the index of the alarm it ended, or -1.
    qsizetype closeRun(qint64 nowMsecs);
    // Acknowledges the alarm at index; false when it was already. A latched alarm whose
    // condition ended is no longer active.
    bool acknowledge(qsizetype index, qint64 msecs, const QString &user);

    const QVector<Alarm> &alarms() const { return m_alarms; }
    int activeCount() const { return m_active; }
    qsizetype rowsJudged() const { return m_rows; }

    static QVector<Alarm> judgeRun(const RunData &run, const AlarmSettings &settings);

private:
    struct Watch {
        int channel = 0;
        Alarm::Kind kind = Alarm::Kind::High;
        Alarm::Level level = Alarm::Level::Warning;
        bool rate = false;
        double limit = 0;
        double hysteresis = 0;
        int delayRows = 1;
        int outside = 0; // rows in a row beyond the limit, while not active
        double pendingExtreme = 0;
        qsizetype active = -1; // index of its alarm while active
    };

    qsizetype start(Alarm alarm);
    void end(qsizetype index, qsizetype row, qint64 msecs);

    bool m_staleRun = true;
    int m_notANumberRows = 0;
    QVector<Watch> m_watches;
    QList<int> m_channels;
    std::array<int, kChannelCount> m_notANumber{};
    std::array<std::optional<RateOfChange>, kChannelCount> m_rates;
    std::array<bool, kChannelCount> m_latch{};
    std::array<qsizetype, kChannelCount> m_notANumberActive;
    qsizetype m_staleActive = -1;
    QVector<Alarm> m_alarms;
    int m_active = 0;
    qsizetype m_rows = 0;
    qint64 m_lastMinute = 0;
};
