// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/Publisher.h"

#include "viewlog/RunParser.h"
#ifdef _WIN32
#include "service/EventLog.h"
#endif

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// How often the file is looked at besides when the system says that it changed.
constexpr int kPollIntervalMs = 1000;
constexpr int kOfflineWaitMs = int(Publisher::kOfflineWait.count());

} // namespace

// The members are initialised in the order the class declares them, so m_settings is filled before
// m_broker and m_queue read it. With limits set, the queue gets a function that looks at m_alarms
// when it is called, not now: m_alarms is created only in the body, so that function must not run
// earlier. m_alarms is declared after m_queue and therefore destroyed before it, which keeps its
// pointer to the queue valid.
Publisher::Publisher(Settings settings, MessageSink *client, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_client(client)
    , m_broker(client, m_settings.topicBase,
               [this](const QString &message, bool info) {
                   tell(message, info ? Level::Info : Level::Warning);
               })
    , m_queue({m_settings.path, m_settings.statePath, m_settings.loggerId, m_settings.timeZone},
              m_settings.limits ? std::function<qint64()>([this] { return m_alarms->toldUpTo(); })
                                : std::function<qint64()>(),
              [this](const QString &message) { tell(message); })
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    if (m_settings.limits) {
        m_alarms = std::make_unique<AlarmReplay>(
            *m_settings.limits, m_settings.topicBase, m_settings.path, m_settings.timeZone,
            m_client, &m_queue, [this](const QString &message) { tell(message); });
        connect(m_alarms.get(), &AlarmReplay::acknowledged, this,
                &Publisher::publishAcknowledgements);
    }
    connect(m_client, &MessageSink::connected, this, &Publisher::onConnected);
    connect(m_client, &MessageSink::lost, this, &Publisher::onLost);
    connect(m_client, &MessageSink::refused, this, &Publisher::onRefused);
    connect(m_client, &MessageSink::published, this, &Publisher::onPublished);
    connect(m_client, &MessageSink::rejected, this, &Publisher::onRejected);
    connect(m_client, &MessageSink::told, this, [this](const QString &message) { tell(message); });
    connect(&m_queue, &PublishQueue::changed, this, &Publisher::startOver);
    connect(&m_queue, &PublishQueue::grew, this, &Publisher::pump);
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &Publisher::pump);
    connect(&m_pollTimer, &QTimer::timeout, this, &Publisher::tickAlarms);
    m_stopTimer.setSingleShot(true);
    m_stopTimer.setInterval(kOfflineWaitMs);
    connect(&m_stopTimer, &QTimer::timeout, this, &Publisher::finishStopping);
}

void Publisher::tell(const QString &message, Level level) const
{
    const char *prefix = level == Level::Error ? "<3>" : level == Level::Warning ? "<4>" : "<6>";
    QString line = message;
    // The level prefix stands only at the start of the output, so a newline inside the message
    // would leave the rest without a level.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%stc8018-publish: %s\n", prefix, qPrintable(line));
    std::fflush(stderr);
#ifdef _WIN32
    EventLog::report(prefix + QStringLiteral("tc8018-publish: %1\n").arg(line).toUtf8());
#endif
}

// Ends the publisher for good: the timers stop first, the queue's progress is saved before the
// connection ends, and finished() comes last, with the exit code. It can run before start() has
// opened the queue, when the data file cannot be read.
void Publisher::fail(int code, const QString &message)
{
    tell(message, Level::Error);
    m_pollTimer.stop();
    m_catchUp.stop();
    m_broker.stop();
    m_queue.save();
    endConnection(); // the last will tells the status
    emit finished(code);
}

void Publisher::start()
{
    const QString &path = m_settings.path;
    QString problem;
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        fail(FileUnreadable, QStringLiteral("cannot read the data file %1: %2. Check the path, or "
                                            "start the logger first so that it creates the file.")
                                 .arg(path, probe.errorString()));
        return;
    }
    const qint64 size = probe.size();
    probe.close();
    qint64 acknowledgements = 0;
    m_queue.open(size, &acknowledgements);
    if (m_alarms)
        m_alarms->start(acknowledgements);
    // The queue has to be open by now, because committed() comes from its state. The alarms have
    // been started with the stored acknowledgements before rewind() gives them the offset.
    rewind(m_queue.committed());
    tell(QStringLiteral("publishing %1 to %2, on %3/row and %3/status, from byte %4 of %5 bytes "
                        "(%6); how far it got is kept in %7.")
             .arg(path, m_client->peer(), m_settings.topicBase)
             .arg(m_queue.committed())
             .arg(size)
             .arg(m_queue.committed() > 0 ? QStringLiteral("where it stopped before")
                                          : QStringLiteral("its beginning"),
                  m_settings.statePath),
         Level::Info);
    m_pollTimer.start();
    m_catchUp.start(path);
    m_queue.watch();
    // Connecting comes last. Polls that come before the connection is up find pump() returning at
    // once; onConnected() sends the status and then the first rows.
    m_client->connectToBroker();
}

void Publisher::stop()
{
    if (m_stopping)
        return;
    // Set before anything is sent, so that pump() adds no more rows behind the offline status and
    // a loss or a rejection from now on ends the stop instead of starting another try.
    m_stopping = true;
    m_pollTimer.stop();
    m_catchUp.stop();
    m_broker.stop();
    // The broker acknowledges in order: once the offline status is acknowledged, so are
    // the rows before it, and the state is saved after them.
    QString error;
    if (m_client->isConnected()) {
        m_offlineMid = m_client->publish(
            m_settings.topicBase + QStringLiteral("/status"),
            RowPayload::status(false, m_settings.loggerId, m_settings.path, nullptr), true, &error);
        if (m_offlineMid == 0)
            tell(QStringLiteral("cannot publish the offline status to %1: %2. The broker marks "
                                "the status offline through the last will.")
                     .arg(m_client->peer(), error));
    }
    // Still 0 when there was no connection or the client did not take the message. No
    // acknowledgement will come then, so there is nothing to wait for.
    if (m_offlineMid == 0) {
        finishStopping();
        return;
    }
    m_stopTimer.start();
}

// Reached from the acknowledgement of the offline status, from the stop timer after 2000 ms, from
// a loss or rejection while stopping, or straight from stop(). Stopping the timer keeps it from
// running this a second time.
void Publisher::finishStopping()
{
    m_stopTimer.stop();
    m_queue.save();
    endConnection();
    tell(QStringLiteral("stopped: %1 has the rows of %2 up to byte %3.")
             .arg(m_client->peer(), m_settings.path)
             .arg(m_queue.committed()),
         Level::Info);
    emit finished(Stopped);
}

void Publisher::endConnection()
{
    if (const Result ended = m_client->disconnectFromBroker(); !ended.ok)
        tell(QStringLiteral("cannot end the connection to %1 cleanly: %2. The broker marks the "
                            "status offline through the last will.")
                 .arg(m_client->peer(), ended.error));
}

void Publisher::onConnected()
{
    const bool again = m_broker.connected();
    // What was in flight on the last connection is read again from the file, unless the
    // file was rewritten meanwhile.
    if (again) {
        // startOver() only schedules its rewind to 0 and sets m_restartPending, so the pump() at
        // the end of this method sends nothing in that case. Without a rewrite, reading goes back
        // to the committed offset at once, and rows sent but not acknowledged go out again.
        if (const std::optional<FollowedLog::Change> change = m_queue.rewrite())
            startOver(PublishQueue::changeText(*change));
        else
            rewind(m_queue.committed());
    }
    publishStatus();
    if (m_alarms)
        m_alarms->connected();
    publishAcknowledgements();
    pump();
}

// A loss while stopping completes the stop. A first connection that fails without waitForBroker
// ends the publisher with BrokerUnreachable. Otherwise the connection is tried again, and
// onConnected() later rewinds to the last committed row.
void Publisher::onLost(const QString &reason)
{
    if (m_stopping) {
        finishStopping();
        return;
    }
    if (!m_broker.everConnected() && !m_settings.waitForBroker) {
        fail(BrokerUnreachable,
             QStringLiteral("cannot connect to %1: %2. Check the address and that it runs, or "
                            "give --wait to keep trying.")
                 .arg(m_client->peer(), reason));
        return;
    }
    m_broker.lost(reason);
    tryAgainLater();
}

void Publisher::tryAgainLater()
{
    // Message ids in flight belong to the connection that ended. Both the queue and the alarms
    // forget them, so that they do not wait for acknowledgements from it.
    m_queue.dropInFlight();
    if (m_alarms)
        m_alarms->dropInFlight();
    m_broker.tryAgainLater();
}

void Publisher::onRejected(int, const QString &topic, int code, const QString &reason)
{
    if (m_stopping) {
        finishStopping();
        return;
    }
    m_broker.rejected(topic, code, reason);
    // What the broker refused is not delivered: the rows from the first one not
    // acknowledged are read again on the next connection.
    if (m_rejectPending)
        return;
    m_rejectPending = true;
    // The zero timer drops the connection from the event loop, not from inside the handler of the
    // client's signal. Several rejections arriving before it runs lead to one drop, and
    // m_rejectPending holds pump() back until then.
    QTimer::singleShot(0, this, [this] {
        m_rejectPending = false;
        if (m_stopping || !m_client->isConnected())
            return; // stopped, or lost meanwhile and already trying again
        endConnection();
        tryAgainLater();
    });
}

// A refused login is not tried again, not even with waitForBroker: it ends the publisher with
// LoginRefused.
void Publisher::onRefused(int code, const QString &reason)
{
    fail(LoginRefused, QStringLiteral("the broker at %1 refused the connection: %2 (code %3). "
                                      "Check the user name and the password file or "
                                      "TC8018_MQTT_PASSWORD.")
                           .arg(m_client->address(), reason)
                           .arg(code));
}

void Publisher::onPublished(int mid)
{
    if (m_stopping && mid == m_offlineMid) {
        finishStopping();
        return;
    }
    // A row taken, or the status with no row waiting, shows that the broker takes what
    // this publisher sends.
    const bool rowAcked = m_queue.holds(mid);
    if (!m_broker.proven() && !m_rejectPending && m_client->isConnected()
        && (rowAcked || m_queue.inFlight() == 0))
        m_broker.prove();
    if (m_alarms)
        m_alarms->delivered(mid);
    m_queue.delivered(mid);
    // Told after m_queue.delivered(), so that the committed offset already counts this
    // acknowledgement. rowAcked was asked before that call, while the queue still had the id as it
    // was sent.
    if (rowAcked)
        m_catchUp.rowSent(m_queue.committed());
    m_queue.saveSoon();
    if (!m_stopping)
        pump();
}

// The queue and the alarms must go back to the same offset together; otherwise the alarms would
// judge rows against a position the queue is not at.
void Publisher::rewind(qint64 offset)
{
    m_queue.rewind(offset);
    if (m_alarms)
        m_alarms->rewound(offset);
}

void Publisher::startOver(const QString &why)
{
    tell(QStringLiteral("the data file %1 %2: publishing it again from its beginning.")
             .arg(m_settings.path, why));
    // The run being published ended with the file as it was.
    if (m_alarms)
        m_alarms->runStopped(-1);
    m_queue.startOver();
    // Acknowledgements still due belong to the old file's rows and are ignored. The
    // follower may be the one telling, so it is replaced once it has returned.
    m_restartPending = true;
    // Until this runs, m_restartPending makes pump() return, so no line read at an offset of the
    // old file is sent. The state is saved after the rewind to 0, so that a restart does not go on
    // from the old offset.
    QTimer::singleShot(0, this, [this] {
        m_restartPending = false;
        rewind(0);
        m_queue.save();
        publishStatus();
        pump();
    });
}

void Publisher::pump()
{
    if (!m_client->isConnected() || m_stopping || m_restartPending || m_rejectPending)
        return;
    PublishQueue::Line line;
    // With 256 rows unacknowledged the loop does not run; an acknowledgement that brings them to
    // 255 lets onPublished() call pump() for one more row.
    while (m_queue.inFlight() < kWindow) {
        // m_restartPending is tested again after next(), because a rewrite told during that call
        // makes the line just read obsolete. A line that takeLine() could not publish ends the
        // loop too, and keeps later rows from overtaking it.
        if (!m_queue.next(&line) || m_restartPending || !takeLine(line))
            return;
    }
}

bool Publisher::takeLine(const PublishQueue::Line &line)
{
    // The reader moves on only once the line is taken: a row that could not be published
    // is read again.
    FollowedLog::Ahead ahead = m_queue.lineAhead(line);
    const BlockReader::Event event = ahead.event;
    const qint64 start = line.start;
    // A line from byte 5000 to 905000 is told once and sets the mark to 905000. If a rewind brings
    // the reader back to 5000, that start lies below the mark and nothing is told again.
    if (event.kind == BlockReader::Kind::TooLong && start >= m_longLineToldUntil) {
        m_longLineToldUntil = line.end;
        tell(QStringLiteral("the line at byte %1 of %2 is %3 bytes long, longer than any line of "
                            "the logger (%4 bytes at most): skipped; publishing goes on after it.")
                 .arg(start)
                 .arg(m_settings.path)
                 .arg(line.size)
                 .arg(BlockReader::kLongestLine));
    }
    if (event.kind == BlockReader::Kind::Row) {
        const RowPlace place = m_queue.placeOf(event, start, line.end);
        const RunRow row = RunParser::rowOf(event, place.time.msecs);
        // Has to be asked before take(), which moves the queue's run on to include this row. The
        // payload uses the run from the look-ahead instead, which already has the first stamp.
        const bool firstRow = run().firstStamp.isEmpty();
        const RunSummary &rowRun = ahead.runs.current(); // with its first stamp
        QString error;
        const int mid = m_client->publish(m_settings.topicBase + QStringLiteral("/row"),
                                          RowPayload::row(m_settings.format, place, rowRun, row),
                                          false, &error);
        if (mid == 0) {
            // The row waits in the file; the connection is usually going, and the next
            // one reads it again.
            if (tellsUnpublished(m_rowUnpublished))
                tell(QStringLiteral("cannot publish the row at byte %1 of %2: %3. Trying again.")
                         .arg(start)
                         .arg(m_settings.path, error));
            return false;
        }
        m_rowUnpublished.over();
        // The id is noted with the row's start before the look-ahead becomes the queue's own
        // state. The alarms come after both, so a row that was not published, and is tried again,
        // is not judged twice.
        m_queue.sent(mid, start);
        m_queue.take(std::move(ahead));
        if (m_alarms)
            m_alarms->row(row, start, place.time.iso());
        // The status sent at the run's start had no first stamp yet, so it is sent again once the
        // first row has supplied one.
        if (firstRow)
            publishStatus();
    } else {
        // Remembered before take() so that the end of a run can be seen as a change from in a run
        // to not in one. A start that comes while a run is still open is told to the alarms as a
        // start only, without a stop before it.
        const bool wasInRun = inRun();
        m_queue.take(std::move(ahead));
        if (m_alarms && event.kind == BlockReader::Kind::Start)
            m_alarms->runStarted(event.start);
        else if (m_alarms && wasInRun && !inRun())
            m_alarms->runStopped(event.start);
        if (event.kind == BlockReader::Kind::Start || (wasInRun && !inRun()))
            publishStatus();
    }
    // Reached for rows sent and for lines that send no row, over-long ones included, but not for a
    // row the client did not take.
    m_queue.done(line);
    return true;
}

void Publisher::publishStatus()
{
    if (!m_client->isConnected())
        return;
    QString error;
    const int mid =
        m_client->publish(m_settings.topicBase + QStringLiteral("/status"),
                          RowPayload::status(true, m_settings.loggerId, m_settings.path,
                                             inRun() ? &run() : nullptr, m_queue.runStart()),
                          true, &error);
    // An id of 0 means that the client did not take the message.
    if (mid == 0) {
        if (tellsUnpublished(m_statusUnpublished))
            tell(QStringLiteral("cannot publish the status to %1/status: %2. It is published "
                                "again when the run changes, and on the next connection.")
                     .arg(m_settings.topicBase, error));
        return;
    }
    m_statusUnpublished.over();
}

bool Publisher::tellsUnpublished(TellOnce &once)
{
    // A message not taken is most often a connection going, which the next one mends; on
    // a connection the broker has not taken anything on yet, the drop that follows is told
    // instead.
    if (!m_client->isConnected()) {
        // Clearing the mark here lets the next failure on a live connection count as the first one
        // again.
        once.over();
        return false;
    }
    return once.first() && m_broker.proven();
}

// Called on connecting, when the alarms signal an acknowledgement, and at every poll, so what one
// of these conditions holds back is tried again about a second later.
void Publisher::publishAcknowledgements()
{
    // Told only where the broker can take them: what is not sent now is sent later.
    if (m_alarms && m_client->isConnected() && !m_stopping && !m_restartPending && !m_rejectPending)
        m_alarms->tellAcknowledgements();
}

void Publisher::tickAlarms()
{
    // Comes before the run test, because acknowledgements are also due when no run is open.
    publishAcknowledgements();
    if (!m_alarms || !inRun())
        return;
    const QFileInfo info(m_settings.path);
    // The last argument says whether the file has been read to its end: with 5000 bytes, taken()
    // at 5000 gives true and at 4200 false. That separates a file that has gone quiet from a
    // publisher still catching up. Both times are milliseconds since the epoch.
    m_alarms->tick(m_now(), info.lastModified().toMSecsSinceEpoch(),
                   m_queue.taken() >= info.size());
}
