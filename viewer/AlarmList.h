// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"
#include "viewlog/RunParser.h"

#include <QTreeWidget>

// The alarms of the chosen run beside the run list: channel, alarm, start, end, the
// extreme value and the acknowledgement, active ones first in bold.
class AlarmList : public QTreeWidget {
    Q_OBJECT
public:
    enum Column { Channel, What, Start, End, Extreme, Acknowledged };

    explicit AlarmList(QWidget *parent = nullptr);
    void showAlarms(const QVector<Alarm> &alarms, const RunData &run, bool following);
    // The indices, in the alarms shown, of those selected.
    QVector<qsizetype> selectedAlarms() const;

signals:
    // The operator picked an alarm: the time around it is worth a look.
    void alarmPicked(qint64 fromMsecs, qint64 toMsecs);
};
