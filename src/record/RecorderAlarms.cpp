// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/RecorderAlarms.h"

#include "alarm/AlarmText.h"
#include "viewlog/LogLines.h"
#include "viewlog/Readings.h"

#include <cmath>

namespace {

// Turns logged rows into alarm messages and alarm command variables. Each row gets its time, goes
// through the tracker, and every alarm the tracker returns for it is worded for the notices and
// then passed to the command callback. The tracker, the row time and the last stamp carry state
// from row to row, so rows must come in the order they were logged.
RunSummary summaryOf(QString testName, QStringList ranges)
{
    RunSummary summary;
    summary.testName = std::move(testName);
    summary.ranges = std::move(ranges);
    return summary;
}

// NaN stands for an alarm without a limit and becomes an empty text, so the command never sees
// "nan".
QString number(double value)
{
    return std::isnan(value) ? QString() : QString::number(value);
}

} // namespace

// The tracker is built from m_settings and m_summary, so both must stay declared before it in the
// class.
RecorderAlarms::RecorderAlarms(const AlarmSettings &settings, QString testName, QStringList ranges,
                               Tell tell, Run run, QTimeZone zone)
    : m_settings(settings)
    , m_summary(summaryOf(std::move(testName), std::move(ranges)))
    , m_tracker(m_settings, m_summary.channelsInUse())
    , m_tell(std::move(tell))
    , m_run(std::move(run))
    , m_rowTime(std::move(zone))
{}

RecorderAlarms::~RecorderAlarms() = default;

void RecorderAlarms::rowLogged(const RowStamp &stamp,
                               const std::array<QByteArray, kChannelCount> &readings)
{
    // The recorder keeps no rows, only the alarms.
    RunRow row;
    row.stamp = stamp.text();
    // The first row has no predecessor and so cannot count as set back. The comparison has to come
    // before m_lastStamp takes this row's stamp.
    const bool clockBack =
        !m_lastStamp.isEmpty() && RowStamp::earlier(row.stamp.constData(), m_lastStamp.constData());
    row.minuteMsecs = m_rowTime.take(stamp, clockBack).msecs;
    row.readings = readings;
    m_lastStamp = row.stamp;
    // One row can start or end several alarms, and each gets its own notice and its own command
    // run.
    for (const qsizetype index : m_tracker.feed(row)) {
        const Alarm &alarm = m_tracker.alarms().at(index);
        const QString unit = AlarmText::unit(alarm, m_summary);
        // A negative channel means the alarm belongs to no single channel; it must not be used as
        // an index, and the reading stays empty.
        const QByteArray reading =
            alarm.channel >= 0 ? row.readings[size_t(alarm.channel)] : QByteArray();
        QString text =
            QStringLiteral("Alarm %1: %2 %3 at %4, reading \"%5\"")
                .arg(alarm.ongoing() ? QStringLiteral("started") : QStringLiteral("ended"),
                     alarm.channelText(), alarm.what(),
                     LogLines::isoMinute(row.stamp).replace(QLatin1Char('T'), QLatin1Char(' ')),
                     QString::fromLatin1(reading));
        if (!std::isnan(alarm.limit))
            text +=
                QStringLiteral(", limit %1%2")
                    .arg(number(alarm.limit), unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
        text += QStringLiteral(" (test \"%1\").").arg(m_summary.testName);
        m_tell(alarm.level == Alarm::Level::Critical ? NoticeText::Level::Error
                                                     : NoticeText::Level::Warning,
               text);
        // The callback is optional: an empty function would throw when called.
        if (m_run)
            m_run(variables(alarm, row));
    }
}

QProcessEnvironment RecorderAlarms::variables(const Alarm &alarm, const RunRow &row) const
{
    // Starts empty, so it holds the alarm's variables alone and nothing of the recorder's own
    // environment.
    QProcessEnvironment variables;
    const QByteArray reading =
        alarm.channel >= 0 ? row.readings[size_t(alarm.channel)] : QByteArray();
    const auto value = readingValue(reading);
    variables.insert(QStringLiteral("TC8018_ALARM_CHANNEL"), QString::number(alarm.channel));
    variables.insert(QStringLiteral("TC8018_ALARM_KIND"), alarm.kindText());
    variables.insert(QStringLiteral("TC8018_ALARM_LEVEL"), alarm.levelText());
    variables.insert(QStringLiteral("TC8018_ALARM_STATE"),
                     alarm.ongoing() ? QStringLiteral("start") : QStringLiteral("end"));
    // A reading that parses is passed on as a plain number, any other as the text the module sent.
    variables.insert(QStringLiteral("TC8018_ALARM_VALUE"),
                     value ? QString::number(*value) : QString::fromLatin1(reading));
    variables.insert(QStringLiteral("TC8018_ALARM_LIMIT"), number(alarm.limit));
    variables.insert(QStringLiteral("TC8018_ALARM_UNIT"), AlarmText::unit(alarm, m_summary));
    variables.insert(QStringLiteral("TC8018_ALARM_TIME"), LogLines::isoMinute(row.stamp));
    variables.insert(QStringLiteral("TC8018_ALARM_TEST"), m_summary.testName);
    return variables;
}
