// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/AlarmReplay.h"

#include "viewlog/BlockReader.h"
#include "viewlog/RowTime.h"

#include <QFile>

namespace {

// Judges alarms row by row through the AlarmPublisher and hands the resulting messages to the
// sink. publish() gives each message id of a row's alarm to the queue with the row's offset, and
// keeps the id of an acknowledgement message until delivered() reports it. start() sets how far
// acknowledgements were told before it watches the store. After a rewind, the current run is read
// from the file again, so that the judging state matches the offset at which row() goes on.
constexpr qint64 kReadPiece = 1024 * 1024;

} // namespace

AlarmReplay::AlarmReplay(const AlarmSettings &limits, const QString &topicBase, const QString &path,
                         const QTimeZone &zone, MessageSink *client, PublishQueue *queue, Tell tell,
                         QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_zone(zone)
    , m_client(client)
    , m_queue(queue)
    , m_tell(std::move(tell))
    , m_alarms(limits, topicBase, path, zone)
{
    connect(&m_alarms.replay().store(), &AcknowledgementStore::changed, this,
            &AlarmReplay::acknowledged);
}

void AlarmReplay::start(qint64 toldUpTo)
{
    m_alarms.replay().setToldUpTo(toldUpTo);
    m_alarms.replay().store().watch();
}

void AlarmReplay::rewound(qint64 offset)
{
    // What was told and not yet acknowledged is told again.
    m_alarms.replay().resend();
    // Ids of messages sent before the rewind must not match in delivered() any more, as their
    // acknowledgements are sent again under new ids.
    m_acknowledgementsInFlight.clear();
    const RunSummary &run = m_queue->run();
    m_alarms.runStarted(run);
    if (!m_queue->inRun())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(run.startOffset)) {
        m_tell(QStringLiteral("cannot read %1 again to judge the alarms of run %2 so far: %3. "
                              "Alarms that began before byte %4 are not told.")
                   .arg(m_path)
                   .arg(run.number)
                   .arg(file.errorString())
                   .arg(offset));
        return;
    }
    // The reader starts with the run's own offset, so that the event offsets are positions in the
    // file, the same kind that row() passes on.
    BlockReader reader(run.startOffset);
    RowTime rowTime(m_zone); // the rows' times, as they were published
    for (qint64 at = run.startOffset; at < offset;) {
        // Reading stops exactly at the offset, since the rows from there on come through row().
        // For a run from byte 0 and an offset of 2500000 the pieces are 1048576, 1048576 and
        // 402848 bytes.
        const QByteArray piece = file.read(qMin(kReadPiece, offset - at));
        // A file that ends early or fails to read gives an empty piece; without the break, `at`
        // would stand still and the loop would not end.
        if (piece.isEmpty())
            break;
        at += piece.size();
        reader.feed(piece, [&](const BlockReader::Event &event) {
            if (event.kind != BlockReader::Kind::Row)
                return;
            const ZonedMinute time = rowTime.take(event.stamp(), event.clockBack);
            // The messages returned are dropped on purpose: only the state that judging leaves
            // behind counts here.
            m_alarms.row(run, RunParser::rowOf(event, time.msecs), event.start, true, time.iso());
        });
    }
    m_alarms.settle();
}

void AlarmReplay::row(const RunRow &row, qint64 start, const QString &time)
{
    const RunSummary &run = m_queue->run();
    publish(m_alarms.row(run, row, start, false, time), start);
    if (const QString unused = m_alarms.unusedOnce(); !unused.isEmpty())
        m_tell(QStringLiteral("run %1 of %2: %3.").arg(run.number).arg(m_path, unused));
}

void AlarmReplay::runStarted(qint64 start)
{
    // A run cut short, without its stop line, ends with the next one's start.
    publish(m_alarms.runStopped(start), start);
    m_alarms.runStarted(m_queue->run());
}

void AlarmReplay::runStopped(qint64 at)
{
    publish(m_alarms.runStopped(at), at);
}

void AlarmReplay::connected()
{
    // The offset -1 marks messages that belong to no row, so that publish() does not tie them to
    // the queue.
    publish({m_alarms.activeSet()}, -1);
}

void AlarmReplay::tellAcknowledgements()
{
    publish(m_alarms.acknowledgements(), -1);
}

void AlarmReplay::tick(qint64 now, qint64 lastChange, bool caughtUp)
{
    publish(m_alarms.tick(now, lastChange, caughtUp), -1);
}

bool AlarmReplay::delivered(int mid)
{
    for (auto i = m_acknowledgementsInFlight.begin(); i != m_acknowledgementsInFlight.end(); ++i)
        if (i->first == mid) {
            // The store position moves on only here, when the message has arrived, not when it was
            // sent.
            m_alarms.acknowledgementDelivered(i->second);
            m_acknowledgementsInFlight.erase(i);
            return true;
        }
    return false;
}

void AlarmReplay::publish(const QVector<AlarmPublisher::Message> &messages, qint64 rowStart)
{
    if (!m_client->isConnected())
        return;
    for (const AlarmPublisher::Message &message : messages) {
        QString error;
        const int mid = m_client->publish(message.topic, message.payload, message.retain, &error);
        // An id of 0 means that the sink did not take the message; the others in the list are
        // still tried.
        if (mid == 0) {
            if (m_unpublished.first())
                m_tell(QStringLiteral("cannot publish an alarm to %1: %2. It is told again when "
                                      "the row at byte %3 is published again.")
                           .arg(message.topic, error)
                           .arg(rowStart));
            continue;
        }
        m_unpublished.over();
        // The row's offset is not kept as done before its alarms are at the broker.
        if (rowStart >= 0)
            m_queue->sent(mid, rowStart);
        if (message.acknowledgementEnd >= 0)
            m_acknowledgementsInFlight.emplace_back(mid, message.acknowledgementEnd);
    }
}
