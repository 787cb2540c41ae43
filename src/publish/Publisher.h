// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AlarmSettings.h"
#include "platform/TellOnce.h"
#include "publish/AlarmPublisher.h"
#include "publish/AlarmReplay.h"
#include "publish/BrokerConnection.h"
#include "publish/CatchUpProgress.h"
#include "publish/MessageSink.h"
#include "publish/MqttClient.h"
#include "publish/PublishQueue.h"
#include "publish/RowPayload.h"
#include "viewlog/BlockReader.h"
#include "viewlog/RowTime.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Publishes every row of a data file, in file order, and then follows it: the rows of its
// queue (PublishQueue) go to the peer through the connection (BrokerConnection), with
// their alarms (AlarmReplay). The file is the queue: only a bounded window is read ahead
// of the peer's acknowledgements, and the offset just past the rows acknowledged so far is
// kept in the state file, so that a new connection or a new start goes on from there.
class Publisher : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString path;
        QString loggerId;
        QString topicBase; // "<prefix>/<logger id>"
        RowPayload::Format format = RowPayload::Format::Json;
        QString statePath;
        bool waitForBroker = false; // keep trying when the first connection fails
        std::optional<AlarmSettings> limits; // judge the rows' alarms against these
        QTimeZone timeZone = QTimeZone::systemTimeZone(); // the zone of the file's local times
    };
    enum ExitCode {
        Stopped = 0,
        Failed = 1,
        FileUnreadable = 3,
        LoginRefused = 4,
        BrokerUnreachable = 5,
    };
    // Unacknowledged rows at most, and bytes read from the file at a time.
    static constexpr int kWindow = 256;
    static constexpr qint64 kReadAhead = PublishQueue::kReadAhead;
    // How long a stop waits for the broker to take the offline status before it saves.
    static constexpr std::chrono::milliseconds kOfflineWait{2000};

    Publisher(Settings settings, MessageSink *client, QObject *parent = nullptr);

    // Opens the state and the file and connects; finished() tells a failure.
    void start();
    // Saves the state, marks the status offline and disconnects; then finished(Stopped).
    void stop();

    // For tests: the clock the stale-run alarm is judged by, and where the viewer's
    // acknowledgements are read from.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    AlarmPublisher *alarms() const { return m_alarms ? &m_alarms->judge() : nullptr; }

signals:
    void finished(int exitCode);

private:
    void finishStopping();
    // Disconnects, and tells why when that cannot be done cleanly.
    void endConnection();
    void onConnected();
    void onLost(const QString &reason);
    void onRefused(int code, const QString &reason);
    void onPublished(int mid);
    void onRejected(int mid, const QString &topic, int code, const QString &reason);
    void tryAgainLater();
    void rewind(qint64 offset);
    void startOver(const QString &why);
    void pump();
    const RunSummary &run() const { return m_queue.run(); }
    bool inRun() const { return m_queue.inRun(); }
    // False when the line's row could not be published and must be taken again.
    bool takeLine(const PublishQueue::Line &line);
    void publishStatus();
    // Whether a row or status the client did not take is told now: once while it lasts.
    bool tellsUnpublished(TellOnce &once);
    // The stale-run alarm, judged once in a while.
    void tickAlarms();
    // The acknowledgements the broker does not have yet, while it is connected.
    void publishAcknowledgements();
    // One line on standard error, with its syslog level for the journal (<3>, <4>, <6>).
    enum class Level { Error, Warning, Info };
    void tell(const QString &message, Level level = Level::Warning) const;
    void fail(int code, const QString &message);

    Settings m_settings;
    MessageSink *m_client;
    BrokerConnection m_broker;
    PublishQueue m_queue;
    QTimer m_pollTimer;
    QTimer m_stopTimer;

    bool m_rejectPending = false;
    qint64 m_longLineToldUntil = 0; // an over-long line is told once, not again when re-read
    CatchUpProgress m_catchUp{[this](const QString &line) { tell(line, Level::Info); }, kReadAhead};
    TellOnce m_rowUnpublished;
    bool m_stopping = false;
    bool m_restartPending = false;
    int m_offlineMid = 0;
    std::unique_ptr<AlarmReplay> m_alarms;
    std::function<qint64()> m_now;
    TellOnce m_statusUnpublished;
};
