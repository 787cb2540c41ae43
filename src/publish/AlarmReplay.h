// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AlarmSettings.h"
#include "platform/TellOnce.h"
#include "publish/AlarmPublisher.h"
#include "publish/MessageSink.h"
#include "publish/PublishQueue.h"
#include "viewlog/RunParser.h"
#include "viewlog/RunSummary.h"

#include <QObject>
#include <QString>
#include <QTimeZone>

#include <deque>
#include <functional>
#include <utility>

// The alarms of the rows published, told through the peer at QoS 1: a row's with the row,
// so that the queue's offset waits for them. After a rewind the run's alarms up to the
// offset are judged again in silence and what was told and not acknowledged is told again,
// so that a restart tells nothing twice and loses nothing; the acknowledgements given in
// the data file's store are told once the peer can take them.
class AlarmReplay : public QObject {
    Q_OBJECT
public:
    using Tell = std::function<void(const QString &message)>;

    AlarmReplay(const AlarmSettings &limits, const QString &topicBase, const QString &path,
                const QTimeZone &zone, MessageSink *client, PublishQueue *queue, Tell tell,
                QObject *parent = nullptr);

    AlarmPublisher &judge() { return m_alarms; }
    // Goes on with the acknowledgements up to `end` of the store told before, and watches
    // the store.
    void start(qint64 toldUpTo);
    qint64 toldUpTo() { return m_alarms.replay().toldUpTo(); }

    // The queue went back to `offset`.
    void rewound(qint64 offset);
    // A row taken, at `start` of the file, with its time as its message gives it.
    void row(const RunRow &row, qint64 start, const QString &time);
    // A run's start line at `start`, which ends a run cut short before it.
    void runStarted(qint64 start);
    // The run ended by the line at `at`, or with the file (-1).
    void runStopped(qint64 at);
    // A new connection: the active set, and the acknowledgements it lacks.
    void connected();
    void tellAcknowledgements();
    // The stale-run alarm, judged at `now` against the file's last change.
    void tick(qint64 now, qint64 lastChange, bool caughtUp);
    // The peer has the message; true when it was an acknowledgement's.
    bool delivered(int mid);
    // The connection ended: what was on its way is told again.
    void dropInFlight() { m_acknowledgementsInFlight.clear(); }

signals:
    // The store holds new acknowledgements.
    void acknowledged();

private:
    void publish(const QVector<AlarmPublisher::Message> &messages, qint64 rowStart);

    QString m_path;
    QTimeZone m_zone;
    MessageSink *m_client;
    PublishQueue *m_queue;
    Tell m_tell;
    AlarmPublisher m_alarms;
    // Acknowledgement messages on their way, with their ends in the store.
    std::deque<std::pair<int, qint64>> m_acknowledgementsInFlight;
    TellOnce m_unpublished;
};
