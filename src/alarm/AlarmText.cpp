// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/AlarmText.h"

#include "format/LogFormat.h"
#include "viewlog/LogLines.h"
#include "viewlog/RangeUnits.h"

#include <QDateTime>

namespace AlarmText {

// Puts an alarm and the run it belongs to into words for people and into CSV. Times come from one
// helper that prefers the stamp of the alarm's row to its stored milliseconds: the summary and the
// list swap its T for a space, while the CSV keeps it. Units are looked up from the range of the
// alarm's channel in the run. Nothing is kept between calls, so the texts follow whatever alarm
// and run are passed in.
QString unit(const Alarm &alarm, const RunSummary &run)
{
    if (alarm.channel < 0)
        return QString();
    const QString u = unitForRange(run.ranges.value(alarm.channel));
    if (!alarm.rate())
        return u;
    // A rate needs something before the slash, so a channel without a unit reads "units/min".
    return (u.isEmpty() ? QStringLiteral("units") : u) + QStringLiteral("/min");
}

namespace {

QString unit(const Alarm &alarm, const RunData &run)
{
    // The qualified name is needed: the overload declared here hides the one that takes a
    // RunSummary.
    return AlarmText::unit(alarm, run.summary);
}

QString withUnit(double value, const QString &unit)
{
    return unit.isEmpty() ? QString::number(value) : QString::number(value) + ' ' + unit;
}

// A time the run wrote twice, ahead of a clock set back, is told as its second pass, as the
// chart tells it.
QString rowMinute(const RunData &run, qsizetype row)
{
    QString text = LogLines::isoMinute(run.rows.stamp(row));
    if (run.rows.writtenBefore(row))
        text += QStringLiteral(" (again)");
    return text;
}

QString isoWhen(const Alarm &alarm, const RunData &run, bool end)
{
    const qsizetype row = end ? alarm.endRow : alarm.startRow;
    // A stale alarm's startRow is the last row before the silence, so its start is told from
    // startMsecs; its end can be told from the row that arrived.
    if (alarm.kind != Alarm::Kind::Stale || end) {
        if (row >= 0 && row < run.rows.size())
            return rowMinute(run, row);
        // An end without a usable row is either still to come, told as empty, or came from closing
        // the run with row -1, told from endMsecs.
        if (end && alarm.ongoing())
            return QString();
    }
    const qint64 msecs = end ? alarm.endMsecs : alarm.startMsecs;
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
}

QByteArray csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n')
        && !bytes.contains('\r'))
        return bytes;
    // Quotes inside are doubled before the outer pair goes on: a "b" becomes "a ""b""".
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

} // namespace

QString when(const Alarm &alarm, const RunData &run, bool end)
{
    return isoWhen(alarm, run, end).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString extreme(const Alarm &alarm, const RunData &run)
{
    return std::isnan(alarm.extreme) ? QStringLiteral("-")
                                     : withUnit(alarm.extreme, unit(alarm, run));
}

QString acknowledgedText(const Alarm &alarm)
{
    if (!alarm.acknowledged())
        return QString();
    return QDateTime::fromMSecsSinceEpoch(alarm.ackMsecs).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
           + QStringLiteral(" by ") + alarm.ackUser;
}

QString summary(const Alarm &alarm, const RunData &run)
{
    // A stale run is told by its last row and the time of the check. With no row yet, startRow is
    // -1 and "its start" stands in.
    if (alarm.kind == Alarm::Kind::Stale && alarm.ongoing()) {
        const QString last =
            alarm.startRow >= 0 && alarm.startRow < run.rows.size()
                ? rowMinute(run, alarm.startRow).replace(QLatin1Char('T'), QLatin1Char(' '))
                : QStringLiteral("its start");
        return QStringLiteral("run has no new row since %1; checked %2")
            .arg(last, when(alarm, run, false));
    }
    QString text = alarm.channelText() + ' ' + alarm.what();
    // NaN marks an alarm without a limit, which skips the comparison.
    if (!std::isnan(alarm.limit))
        text += QStringLiteral(": %1 %2 %3")
                    .arg(extreme(alarm, run),
                         alarm.high() ? QStringLiteral("above") : QStringLiteral("below"),
                         withUnit(alarm.limit, unit(alarm, run)));
    text += QStringLiteral(" since ") + when(alarm, run, false);
    if (!alarm.ongoing())
        text += QStringLiteral(", ended ") + when(alarm, run, true);
    if (alarm.acknowledged())
        text += QStringLiteral(", acknowledged ") + acknowledgedText(alarm);
    else if (alarm.active() && !alarm.ongoing())
        text += QStringLiteral(", latched until acknowledged");
    return text;
}

QByteArray csv(const RunData &run, const QVector<Alarm> &alarms)
{
    QByteArray out = "channel,alarm,level,start,end,extreme,limit,unit,acknowledged,by";
    out += LogFormat::kLineEnd;
    for (const Alarm &a : alarms) {
        QString channel = a.channelText();
        if (a.channel >= 0)
            channel += QStringLiteral(" (%1)").arg(run.summary.ranges.value(a.channel));
        // The order must match the header line above. A missing number is left empty here, not
        // "-", so the column stays numeric.
        const QStringList fields{
            channel,
            a.kindText(),
            a.levelText(),
            isoWhen(a, run, false),
            isoWhen(a, run, true),
            std::isnan(a.extreme) ? QString() : QString::number(a.extreme),
            std::isnan(a.limit) ? QString() : QString::number(a.limit),
            unit(a, run),
            a.acknowledged() ? QDateTime::fromMSecsSinceEpoch(a.ackMsecs)
                                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                             : QString(),
            a.ackUser,
        };
        for (const QString &field : fields)
            out += csvField(field) + ',';
        // Drops the comma after the last field, which would otherwise add an eleventh, empty
        // column.
        out.chop(1);
        out += LogFormat::kLineEnd;
    }
    return out;
}

} // namespace AlarmText
