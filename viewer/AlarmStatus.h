// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"
#include "viewlog/RunParser.h"

#include <QLabel>

class QStatusBar;

// The status bar's own place for the worst active alarm of a followed run, critical before
// warning, the latest first: there for as long as an alarm is active, beside the other
// messages rather than under them.
class AlarmStatus : public QLabel {
    Q_OBJECT
public:
    explicit AlarmStatus(QStatusBar *bar);

    // Names the worst of `alarms` that is active, or nothing when none is.
    void showWorst(const QVector<Alarm> &alarms, const RunData &run, bool following);
    // The alarm it names, nullptr when none.
    static const Alarm *worst(const QVector<Alarm> &alarms);
};
