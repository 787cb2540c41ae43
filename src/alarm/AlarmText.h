// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"
#include "viewlog/RunParser.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// How an alarm reads in the list, the notification, --check and the CSV listing.
namespace AlarmText {

// The unit of the alarm's value and limit: the channel's, per minute for a rate.
QString unit(const Alarm &alarm, const RunSummary &run);
// The minute an alarm started or ended as "2026-12-18 09:12", empty for an end still to come;
// "2026-10-25 02:21 (again)" for a time the run wrote before, ahead of a clock set back.
QString when(const Alarm &alarm, const RunData &run, bool end);
// The extreme reading with the channel's unit, "-" when the alarm has none.
QString extreme(const Alarm &alarm, const RunData &run);
// "2026-12-18 09:40 by alice", empty while it is not acknowledged.
QString acknowledgedText(const Alarm &alarm);
// "Vin 0 critical high: 205.1 °C above 200 since 2026-12-18 09:12"
QString summary(const Alarm &alarm, const RunData &run);
// One line per alarm: channel,alarm,level,start,end,extreme,limit,unit,acknowledged,by
// (RFC 4180, CR LF, times in ISO 8601 to the minute, " (again)" after a time the run wrote
// before, ahead of a clock set back, an empty end while the alarm's
// condition holds, the acknowledgement to the second, empty while there is none).
QByteArray csv(const RunData &run, const QVector<Alarm> &alarms);

} // namespace AlarmText
