// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AlarmSettings.h"
#include "platform/TellOnce.h"
#include "publish/AlarmPublisher.h"
#include "publish/BrokerConnection.h"
#include "publish/CatchUpProgress.h"
#include "publish/MessageSink.h"
#include "publish/MqttClient.h"
#include "publish/RowPayload.h"
#include "viewlog/BlockReader.h"
#include "viewlog/FollowedLog.h"
#include "viewlog/RowTime.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Publishes every row of a data file, in file order, and then follows it. The file is
// the queue: only a bounded window is read ahead of the broker's acknowledgements, and
// the offset just past the rows acknowledged so far is kept in the state file, so that a
// new connection or a new start goes on from there.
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
    static constexpr qint64 kReadAhead = 64 * 1024;

    Publisher(Settings settings, MessageSink *client, QObject *parent = nullptr);

    // Opens the state and the file and connects; finished() tells a failure.
    void start();
    // Saves the state, marks the status offline and disconnects; then finished(Stopped).
    void stop();

    // For tests: the clock the stale-run alarm is judged by, and where the viewer's
    // acknowledgements are read from.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    AlarmPublisher *alarms() const { return m_alarms.get(); }

signals:
    void finished(int exitCode);

private:
    struct InFlight {
        int mid = 0;
        qint64 start = 0;
        bool acked = false;
    };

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
    // Keeps the times of the run's rows, and its last minute's rows, that the lines read so
    // far leave.
    void follow(const BlockReader::Event &event);
    void startOver(const QString &why);
    void pump();
    const RunSummary &run() const { return m_log.scanner().current(); }
    bool inRun() const { return m_log.scanner().inRun(); }
    // False when the line's row could not be published and must be taken again.
    bool takeLine(const char *line, qsizetype size, qint64 start, qint64 end);
    void publishStatus();
    // The alarms: judged again in silence from the run's start to the offset, told at
    // QoS 1 (a row's with the row, so that its offset waits for them), and timed.
    void replayAlarms(qint64 offset);
    void publishAlarms(const QVector<AlarmPublisher::Message> &messages, qint64 rowStart);
    void tickAlarms();
    // The acknowledgements the broker does not have yet, while it is connected.
    void publishAcknowledgements();
    void saveState();
    // One line on standard error, with its syslog level for the journal (<3>, <4>, <6>).
    enum class Level { Error, Warning, Info };
    void tell(const QString &message, Level level = Level::Warning) const;
    void fail(int code, const QString &message);

    Settings m_settings;
    MessageSink *m_client;
    BrokerConnection m_broker;
    FollowedLog m_log;
    QTimer m_pollTimer;
    QFileSystemWatcher m_watcher;
    QTimer m_saveTimer;
    QTimer m_stopTimer;

    QString m_fileId;
    QString m_generation; // of the file, once its first row is read
    RowTime m_rowTime;
    QString m_runStart;     // the time of the run's first row, "" before it
    ZonedMinute m_lastTime; // of the last row taken, and how many before it shared it
    bool m_anyRowTaken = false;
    int m_sameMinute = 0;
    QByteArray m_held; // lines read but not yet published
    qsizetype m_heldPos = 0;
    qint64 m_heldOffset = 0;
    qint64 m_parsedEnd = 0;
    std::deque<InFlight> m_inFlight;
    // Acknowledgement messages on their way, with their ends in the store.
    std::deque<std::pair<int, qint64>> m_acknowledgementsInFlight;
    qint64 m_savedAcknowledgements = -1;
    qint64 m_committed = 0;
    qint64 m_savedOffset = -1;

    bool m_rejectPending = false;
    qint64 m_longLineToldUntil = 0; // an over-long line is told once, not again when re-read
    TellOnce m_fileGone;
    TellOnce m_stateUnsaved;
    CatchUpProgress m_catchUp{[this](const QString &line) { tell(line, Level::Info); }, kReadAhead};
    TellOnce m_rowUnpublished;
    bool m_stopping = false;
    bool m_restartPending = false;
    int m_offlineMid = 0;
    std::unique_ptr<AlarmPublisher> m_alarms;
    std::function<qint64()> m_now;
    TellOnce m_alarmUnpublished;
    TellOnce m_statusUnpublished;
};
