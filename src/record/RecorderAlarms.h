// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTracker.h"
#include "format/RowStamp.h"
#include "notice/NoticeText.h"
#include "viewlog/RowTime.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

// Judges every row the recorder logs against the limits, with the viewer's alarm rules:
// each alarm's start and end is told, a critical one as an error and a warning as a
// warning, and its variables handed on for the alarm command.
class RecorderAlarms {
public:
    using Tell = std::function<void(NoticeText::Level, const QString &)>;
    using Run = std::function<void(const QProcessEnvironment &variables)>;

    // The rows' times are read in `zone`, the logger's.
    RecorderAlarms(const AlarmSettings &settings, QString testName, QStringList ranges, Tell tell,
                   Run run, QTimeZone zone = QTimeZone::systemTimeZone());
    ~RecorderAlarms();

    // One data row as the logger handed it to the log files: its stamp and its readings.
    void rowLogged(const RowStamp &stamp, const std::array<QByteArray, kChannelCount> &readings);

    // The variables the alarm command gets for an alarm's start or end at this row.
    QProcessEnvironment variables(const Alarm &alarm, const RunRow &row) const;

private:
    AlarmSettings m_settings;
    RunSummary m_summary;
    AlarmTracker m_tracker;
    Tell m_tell;
    Run m_run;
    RowTime m_rowTime;
    QByteArray m_lastStamp; // of the row before, to tell a clock set back
};
