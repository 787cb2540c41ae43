// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/AlarmPublisher.h"

#include "alarm/AlarmText.h"
#include "alarm/StaleRun.h"
#include "viewlog/LogLines.h"
#include "viewlog/RowTime.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

// JSON has no NaN, so a value or limit that is not a number goes out as null.
QJsonValue numberOrNull(double value)
{
    return std::isnan(value) ? QJsonValue() : QJsonValue(value);
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

} // namespace

// The zone's offset is looked up for this very moment, so times on either side of a daylight
// saving change each carry their own.
QString AlarmPublisher::zoned(qint64 msecs) const
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecs, m_zone);
    return ZonedMinute{msecs, m_zone.offsetFromUtc(at)}.iso();
}

AlarmPublisher::AlarmPublisher(const AlarmSettings &limits, const QString &topicBase,
                               const QString &path, const QTimeZone &zone)
    : m_limits(limits)
    , m_topicBase(topicBase)
    , m_path(path)
    , m_zone(zone)
    , m_replay(path)
{
}

// Dropping the tracker makes the next row() build a new one for this run. m_replay is kept,
// because the acknowledgement offset belongs to the data file and not to a run.
void AlarmPublisher::runStarted(const RunSummary &run)
{
    m_run = run;
    m_tracker.reset();
    m_told.clear();
    m_lastRowOffset = -1;
    m_lastTime.clear();
    m_unused.over();
    m_runEnded = false;
}

QVector<AlarmPublisher::Message> AlarmPublisher::row(const RunSummary &run, const RunRow &row,
                                                     qint64 offset, bool silent,
                                                     const QString &time)
{
    if (!m_tracker) {
        // The channels in use are known from the range line, before the first row.
        m_run = run;
        m_tracker = std::make_unique<AlarmTracker>(m_limits, run.channelsInUse());
        m_firstMinute = row.minuteMsecs;
    }
    m_lastMinute = row.minuteMsecs;
    m_lastRowOffset = offset;
    const QString stamp = time.isEmpty() ? LogLines::isoMinute(row.stamp) : time;
    m_lastTime = stamp;
    QVector<Message> messages;
    // An alarm's index comes back from feed() when it starts and again when it ends. m_told runs
    // parallel to the tracker's alarms by that index, and is resized before the reference is taken
    // because growing it can move its elements.
    for (qsizetype index : m_tracker->feed(row)) {
        const Alarm &alarm = m_tracker->alarms()[index];
        m_told.resize(m_tracker->alarms().size());
        Told &told = m_told[index];
        // No start offset yet means this is the alarm's start; otherwise the row ends it.
        if (told.startOffset < 0) {
            told.start = stamp;
            told.startOffset = offset;
        } else {
            told.end = stamp;
            told.endOffset = offset;
        }
        // A silent row has already updated the tracker and m_told, so an end told later still
        // carries the right start time and offset.
        if (!silent)
            messages << alarmMessage(index, alarm.ongoing() ? "start" : "end");
    }
    // One active set follows all of the row's messages, and none is sent when no alarm changed.
    if (!messages.isEmpty())
        messages << activeSet();
    return messages;
}

QVector<AlarmPublisher::Message> AlarmPublisher::runStopped(qint64 offset)
{
    QVector<Message> messages;
    if (!m_tracker)
        return messages;
    // The caller gives only an offset for the run's end, so the alarms end at the time of the last
    // row.
    const QString end = m_lastTime;
    const QVector<Alarm> alarms = m_tracker->alarms();
    // A latched alarm whose end was told leaves the active set with the run, untold.
    for (qsizetype i = 0; i < alarms.size(); ++i)
        if (alarms[i].ongoing()) {
            // Filled in before alarmMessage(), which reads the end from m_told.
            m_told[i].end = end;
            m_told[i].endOffset = offset;
            messages << alarmMessage(i, "end", "ended with its run");
        }
    // The order matters: the messages above need the tracker and m_told, while activeSet() without
    // a tracker gives an empty array, which replaces the retained set at the broker. A second call
    // finds no tracker and returns nothing.
    m_tracker.reset();
    m_told.clear();
    m_runEnded = true;
    messages << activeSet();
    return messages;
}

QVector<AlarmPublisher::Message> AlarmPublisher::tick(qint64 nowMsecs, qint64 lastChangeMsecs,
                                                      bool caughtUp)
{
    QVector<Message> messages;
    if (!m_tracker || !caughtUp)
        return messages;
    const qint64 deadline = StaleRun::deadline(
        lastChangeMsecs,
        StaleRun::period(m_firstMinute, m_lastMinute, m_tracker->rowsJudged()));
    if (m_tracker->judgeStale(nowMsecs, deadline)) {
        // The alarm just raised is taken as the last in the list. No row started it, so it gets
        // the current time and the offset of the last row read.
        const qsizetype index = m_tracker->alarms().size() - 1;
        m_told.resize(index + 1);
        m_told[index].start = zoned(nowMsecs);
        m_told[index].startOffset = m_lastRowOffset;
        messages << alarmMessage(index, "start") << activeSet();
    }
    return messages;
}

qsizetype AlarmPublisher::alarmOf(const AcknowledgementStore::Entry &entry) const
{
    if (!m_tracker || !AcknowledgementStore::ofRun(entry, m_run.number, m_run.firstStamp))
        return -1;
    // An entry names its alarm by key, not by index, so the key is looked up among the alarms
    // judged so far. An alarm whose row has not been read yet gives -1.
    for (qsizetype i = 0; i < m_tracker->alarms().size(); ++i)
        if (m_tracker->alarms()[i].key() == entry.alarmKey)
            return i;
    return -1;
}

// Marks alarms acknowledged in the tracker without building messages. Entries not yet delivered
// are left for acknowledgements() to tell.
void AlarmPublisher::settle()
{
    m_replay.refresh();
    for (const AcknowledgementStore::Entry &entry : m_replay.store().entries())
        if (const qsizetype index = alarmOf(entry); index >= 0 && m_replay.delivered(entry))
            m_tracker->acknowledge(index, entry.msecs, entry.user);
}

QVector<AlarmPublisher::Message> AlarmPublisher::acknowledgements()
{
    QVector<Message> messages;
    // due() returns a list of its own, so sent() and done() can change the replay's records inside
    // the loop.
    for (const AcknowledgementStore::Entry &entry : m_replay.due()) {
        const qsizetype index = alarmOf(entry);
        if (index >= 0) {
            if (m_tracker->acknowledge(index, entry.msecs, entry.user)) {
                Message message = alarmMessage(index, "acknowledged");
                // The entry's end travels with the message, so that acknowledgementDelivered() can
                // be given it once the broker has the message.
                message.acknowledgementEnd = entry.end;
                messages << message;
                m_replay.sent(entry.end);
            } else {
                m_replay.done(entry.end); // an alarm acknowledged twice is told once
            }
            continue;
        }
        // Another run's, which ended before this one, or of a file rewritten since: there
        // is no alarm left to tell it of. One of this run whose row is not judged yet, or
        // of a later run, waits.
        const bool thisRun = entry.runNumber == m_run.number;
        // Only two known stamps that differ prove another file; if either is empty, the entry is
        // not ruled out here.
        const bool otherFile = thisRun && !entry.runStamp.isEmpty() && !m_run.firstStamp.isEmpty()
                               && entry.runStamp != m_run.firstStamp;
        // With run 7 current, an entry of run 6 is done at once, one of run 7 only after
        // runStopped() or if its stamp differs, and one of run 8 waits. A waiting entry holds back
        // the stored offset, even when later ones are done.
        if (entry.runNumber < m_run.number || otherFile || (thisRun && m_runEnded))
            m_replay.done(entry.end);
    }
    if (!messages.isEmpty())
        messages << activeSet();
    return messages;
}

QString AlarmPublisher::unusedOnce()
{
    // The tracker is checked first, so a call before the first row does not use up the single
    // telling while the channels in use are still unknown.
    if (!m_tracker || !m_unused.first())
        return QString();
    return AlarmSettings::unusedText(m_limits.unusedWithLimits(m_run.channelsInUse()));
}

QByteArray AlarmPublisher::payload(qsizetype index, const char *state, const char *reason) const
{
    const Alarm &alarm = m_tracker->alarms()[index];
    const Told &told = m_told.value(index);
    // The state is checked too, because runStopped() tells the end of alarms the tracker still
    // holds as ongoing. An ended alarm's offset is that of the line that ended it: start 1200 and
    // end 4800 give offset 4800 and startOffset 1200. If no line ended it (-1), both are 1200.
    const bool ended = !alarm.ongoing() || std::strcmp(state, "end") == 0;
    QJsonObject object{
        {QStringLiteral("channel"), alarm.channel < 0 ? QJsonValue() : QJsonValue(alarm.channel)},
        {QStringLiteral("alarm"), alarm.kindText()},
        {QStringLiteral("level"), alarm.levelText()},
        {QStringLiteral("state"), QLatin1String(state)},
        {QStringLiteral("reason"), reason ? QJsonValue(QLatin1String(reason)) : QJsonValue()},
        {QStringLiteral("start"), textOrNull(told.start)},
        {QStringLiteral("end"), ended ? textOrNull(told.end) : QJsonValue()},
        {QStringLiteral("value"), numberOrNull(alarm.extreme)},
        {QStringLiteral("limit"), numberOrNull(alarm.limit)},
        {QStringLiteral("unit"), AlarmText::unit(alarm, m_run)},
        {QStringLiteral("latched"), alarm.latch},
        {QStringLiteral("acknowledged"),
         alarm.acknowledged() ? QJsonValue(
             QDateTime::fromMSecsSinceEpoch(alarm.ackMsecs, m_zone).toString(Qt::ISODate))
                              : QJsonValue()},
        {QStringLiteral("by"), textOrNull(alarm.ackUser)},
        {QStringLiteral("run"), m_run.number},
        {QStringLiteral("test"), m_run.testName},
        {QStringLiteral("offset"),
         double(ended && told.endOffset >= 0 ? told.endOffset : told.startOffset)},
        {QStringLiteral("startOffset"), double(told.startOffset)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

AlarmPublisher::Message AlarmPublisher::alarmMessage(qsizetype index, const char *state,
                                                     const char *reason) const
{
    // Not retained: a start or end is an event, and a client that subscribes later learns the
    // present state from the active set.
    return {m_topicBase + QStringLiteral("/alarm"), payload(index, state, reason), false};
}

AlarmPublisher::Message AlarmPublisher::activeSet() const
{
    // Each payload is parsed back into an object, so the entries have the same fields as the
    // single messages, with "active" as their state. The whole set is sent each time, so it
    // replaces the previous one without any merging by the receiver.
    QJsonArray active;
    if (m_tracker)
        for (qsizetype i = 0; i < m_tracker->alarms().size(); ++i)
            if (m_tracker->alarms()[i].active())
                active << QJsonDocument::fromJson(payload(i, "active")).object();
    return {m_topicBase + QStringLiteral("/alarms"), QJsonDocument(active).toJson(QJsonDocument::Compact),
            true};
}
