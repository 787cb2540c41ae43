// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/Publisher.h"

#include "publish/PublishState.h"
#include "viewlog/RunParser.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// How often the file is looked at besides when the system says that it changed.
constexpr int kPollIntervalMs = 1000;
constexpr int kSaveDelayMs = 1000;
constexpr int kOfflineWaitMs = 2000;
constexpr qint64 kScanPiece = 1024 * 1024;

QString changeText(FollowedLog::Change change)
{
    switch (change) {
    case FollowedLog::Change::Shortened:
        return QStringLiteral("was shortened");
    case FollowedLog::Change::Replaced:
        return QStringLiteral("was replaced");
    case FollowedLog::Change::Rewritten:
        break;
    }
    return QStringLiteral("was rewritten in place");
}

} // namespace

Publisher::Publisher(Settings settings, MessageSink *client, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_client(client)
    , m_broker(client, m_settings.topicBase,
               [this](const QString &message, bool info) {
                   tell(message, info ? Level::Info : Level::Warning);
               })
    , m_log(m_settings.path)
    , m_rowTime(m_settings.timeZone)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    if (m_settings.limits) {
        m_alarms = std::make_unique<AlarmPublisher>(*m_settings.limits, m_settings.topicBase,
                                                    m_settings.path, m_settings.timeZone);
        connect(&m_alarms->replay().store(), &AcknowledgementStore::changed, this,
                &Publisher::publishAcknowledgements);
    }
    connect(m_client, &MessageSink::connected, this, &Publisher::onConnected);
    connect(m_client, &MessageSink::lost, this, &Publisher::onLost);
    connect(m_client, &MessageSink::refused, this, &Publisher::onRefused);
    connect(m_client, &MessageSink::published, this, &Publisher::onPublished);
    connect(m_client, &MessageSink::rejected, this, &Publisher::onRejected);
    connect(m_client, &MessageSink::told, this, [this](const QString &message) { tell(message); });
    m_log.setReadLimit(kReadAhead);
    m_log.setLookForRewrites(true);
    connect(&m_log, &FollowedLog::linesAppended, this, [this](const QByteArray &lines) {
        m_heldOffset = m_log.offset() - lines.size();
        m_held = lines;
        m_heldPos = 0;
    });
    connect(&m_log, &FollowedLog::changed, this,
            [this](FollowedLog::Change change) { startOver(changeText(change)); });
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &Publisher::pump);
    connect(&m_pollTimer, &QTimer::timeout, this, &Publisher::tickAlarms);
    // A row is read as soon as it is written: the poll only catches what the watch misses.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &Publisher::pump);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &Publisher::saveState);
    m_stopTimer.setSingleShot(true);
    m_stopTimer.setInterval(kOfflineWaitMs);
    connect(&m_stopTimer, &QTimer::timeout, this, &Publisher::finishStopping);
}

void Publisher::tell(const QString &message, Level level) const
{
    const char *prefix = level == Level::Error ? "<3>" : level == Level::Warning ? "<4>" : "<6>";
    QString line = message;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%stc8018-publish: %s\n", prefix, qPrintable(line));
    std::fflush(stderr);
}

void Publisher::fail(int code, const QString &message)
{
    tell(message, Level::Error);
    m_pollTimer.stop();
    m_catchUp.stop();
    m_broker.stop();
    saveState();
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
    m_fileId = PublishState::fileIdentity(path, &problem);
    PublishState state;
    if (!PublishState::load(m_settings.statePath, &state, &problem)) {
        tell(QStringLiteral("cannot read the state file %1: %2; publishing %3 from its "
                            "beginning.")
                 .arg(m_settings.statePath, problem, path));
    } else if (!state.fileId.isEmpty()) {
        if (state.fileId == m_fileId && state.offset <= size
            && PublishState::tailOf(path, state.offset) == state.tail) {
            m_committed = state.offset;
        } else {
            tell(QStringLiteral("%1 is not the file published before (it was replaced, "
                                "shortened or rewritten in place): publishing it from its "
                                "beginning.")
                     .arg(path));
        }
    }
    if (m_alarms) {
        m_alarms->replay().setToldUpTo(state.acknowledgements);
        m_savedAcknowledgements = state.acknowledgements;
        m_alarms->replay().store().watch();
    }
    rewind(m_committed);
    m_savedOffset = state.fileId == m_fileId ? state.offset : -1;
    tell(QStringLiteral("publishing %1 to %2, on %3/row and %3/status, from byte %4 of %5 bytes "
                        "(%6); how far it got is kept in %7.")
             .arg(path, m_client->peer(), m_settings.topicBase)
             .arg(m_committed)
             .arg(size)
             .arg(m_committed > 0 ? QStringLiteral("where it stopped before")
                                  : QStringLiteral("its beginning"),
                  m_settings.statePath),
         Level::Info);
    m_pollTimer.start();
    m_catchUp.start(path);
    m_watcher.addPath(path); // without a watch, the poll alone
    m_client->connectToBroker();
}

void Publisher::stop()
{
    if (m_stopping)
        return;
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
    if (m_offlineMid == 0) {
        finishStopping();
        return;
    }
    m_stopTimer.start();
}

void Publisher::finishStopping()
{
    m_stopTimer.stop();
    saveState();
    endConnection();
    tell(QStringLiteral("stopped: %1 has the rows of %2 up to byte %3.")
             .arg(m_client->peer(), m_settings.path)
             .arg(m_committed),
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
        if (const std::optional<FollowedLog::Change> change = m_log.rewrite())
            startOver(changeText(*change));
        else
            rewind(m_committed);
    }
    publishStatus();
    if (m_alarms)
        publishAlarms({m_alarms->activeSet()}, -1);
    publishAcknowledgements();
    pump();
}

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
    m_inFlight.clear();
    m_acknowledgementsInFlight.clear();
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
    QTimer::singleShot(0, this, [this] {
        m_rejectPending = false;
        if (m_stopping || !m_client->isConnected())
            return; // stopped, or lost meanwhile and already trying again
        endConnection();
        tryAgainLater();
    });
}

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
    const bool rowAcked = std::any_of(m_inFlight.cbegin(), m_inFlight.cend(),
                                      [mid](const InFlight &entry) { return entry.mid == mid; });
    if (!m_broker.proven() && !m_rejectPending && m_client->isConnected()
        && (rowAcked || m_inFlight.empty()))
        m_broker.prove();
    for (auto i = m_acknowledgementsInFlight.begin(); i != m_acknowledgementsInFlight.end(); ++i)
        if (i->first == mid) {
            m_alarms->acknowledgementDelivered(i->second);
            m_acknowledgementsInFlight.erase(i);
            if (!m_saveTimer.isActive())
                m_saveTimer.start();
            break;
        }
    for (InFlight &entry : m_inFlight)
        if (entry.mid == mid) {
            entry.acked = true;
            break;
        }
    while (!m_inFlight.empty() && m_inFlight.front().acked)
        m_inFlight.pop_front();
    m_committed = m_inFlight.empty() ? m_parsedEnd : m_inFlight.front().start;
    if (rowAcked)
        m_catchUp.rowSent(m_committed);
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
    if (!m_stopping)
        pump();
}

void Publisher::rewind(qint64 offset)
{
    // The run that the offset lies in, and its last minute's rows, found by a pass over
    // the file up to it.
    m_rowTime.reset();
    m_runStart.clear();
    m_anyRowTaken = false;
    m_sameMinute = 0;
    m_generation.clear();
    QString problem;
    if (!m_log.followFrom(
            offset, [this](const BlockReader::Event &event) { follow(event); }, &problem))
        tell(QStringLiteral("cannot read the data file %1 up to byte %2 to find the run its "
                            "rows belong to: %3.")
                 .arg(m_settings.path)
                 .arg(offset)
                 .arg(problem));
    replayAlarms(offset);
    m_held.clear();
    m_heldPos = 0;
    m_heldOffset = offset;
    m_parsedEnd = offset;
    m_inFlight.clear();
    m_committed = offset;
}

void Publisher::follow(const BlockReader::Event &event)
{
    switch (event.kind) {
    case BlockReader::Kind::Start:
        m_rowTime.reset();
        m_runStart.clear();
        m_anyRowTaken = false;
        m_sameMinute = 0;
        break;
    case BlockReader::Kind::Row: {
        if (m_generation.isEmpty())
            m_generation = FileGeneration::of(m_settings.path, event.end);
        const ZonedMinute time = m_rowTime.take(event.stamp(), event.clockBack);
        if (!m_anyRowTaken)
            m_runStart = time.iso();
        m_sameMinute = m_anyRowTaken && time == m_lastTime ? m_sameMinute + 1 : 0;
        m_lastTime = time;
        m_anyRowTaken = true;
        break;
    }
    default:
        break;
    }
}

void Publisher::startOver(const QString &why)
{
    tell(QStringLiteral("the data file %1 %2: publishing it again from its beginning.")
             .arg(m_settings.path, why));
    // The run being published ended with the file as it was.
    if (m_alarms)
        publishAlarms(m_alarms->runStopped(-1), -1);
    QString problem;
    m_fileId = PublishState::fileIdentity(m_settings.path, &problem);
    // Acknowledgements still due belong to the old file's rows and are ignored. The
    // follower may be the one telling, so it is replaced once it has returned.
    m_restartPending = true;
    QTimer::singleShot(0, this, [this] {
        m_restartPending = false;
        rewind(0);
        saveState();
        publishStatus();
        pump();
    });
    m_held.clear();
    m_heldPos = 0;
    m_inFlight.clear();
    m_parsedEnd = 0;
    m_committed = 0;
}

void Publisher::pump()
{
    if (!m_client->isConnected() || m_stopping || m_restartPending || m_rejectPending)
        return;
    while (int(m_inFlight.size()) < kWindow) {
        if (m_heldPos >= m_held.size()) {
            m_held.clear();
            m_heldPos = 0;
            QString unreachable;
            if (!m_log.check(&unreachable)) {
                if (m_fileGone.first())
                    tell(QStringLiteral("cannot look at the data file %1: %2. Waiting for it to "
                                        "come back.")
                             .arg(m_settings.path, unreachable));
                return;
            }
            m_fileGone.over();
            if (m_watcher.files().isEmpty()) // a file renamed over the path ends the watch
                m_watcher.addPath(m_settings.path);
            if (m_held.isEmpty() || m_restartPending)
                return;
        }
        const char *begin = m_held.constData() + m_heldPos;
        const char *lf =
            static_cast<const char *>(std::memchr(begin, '\n', size_t(m_held.size() - m_heldPos)));
        const qsizetype taken = lf ? lf - begin + 1 : m_held.size() - m_heldPos;
        qsizetype size = lf ? lf - begin : taken;
        if (size > 0 && begin[size - 1] == '\r')
            --size;
        const qint64 start = m_heldOffset + m_heldPos;
        if (!takeLine(begin, size, start, start + taken))
            return;
        m_heldPos += taken;
    }
}

bool Publisher::takeLine(const char *line, qsizetype size, qint64 start, qint64 end)
{
    // The reader moves on only once the line is taken: a row that could not be published
    // is read again.
    FollowedLog::Ahead ahead = m_log.lineAhead(line, size, start, end);
    const BlockReader::Event event = ahead.event;
    if (event.kind == BlockReader::Kind::TooLong && start >= m_longLineToldUntil) {
        m_longLineToldUntil = end;
        tell(QStringLiteral("the line at byte %1 of %2 is %3 bytes long, longer than any line of "
                            "the logger (%4 bytes at most): skipped; publishing goes on after it.")
                 .arg(start)
                 .arg(m_settings.path)
                 .arg(size)
                 .arg(BlockReader::kLongestLine));
    }
    if (event.kind == BlockReader::Kind::Row) {
        const RunRow row = RunParser::rowOf(event);
        const bool firstRow = run().firstStamp.isEmpty();
        const RunSummary &rowRun = ahead.runs.current(); // with its first stamp
        // The row's time by the one rule, taken for good once the row is.
        RowTime rowTime = m_rowTime;
        const ZonedMinute time = rowTime.take(event.stamp(), event.clockBack);
        const int inMinute = m_anyRowTaken && time == m_lastTime ? m_sameMinute + 1 : 0;
        if (m_generation.isEmpty())
            m_generation = FileGeneration::of(m_settings.path, end);
        const RowPlace place{m_settings.loggerId,
                             m_settings.path,
                             m_fileId,
                             start,
                             inMinute,
                             time,
                             m_anyRowTaken ? m_runStart : time.iso(),
                             m_generation};
        QString error;
        const int mid = m_client->publish(m_settings.topicBase + QStringLiteral("/row"),
                                          RowPayload::row(m_settings.format, place, rowRun, row),
                                          false, &error);
        if (mid == 0) {
            // The row waits in the file; the connection is usually going, and the next
            // one reads it again.
            // On a connection the broker has not taken anything on yet, the drop that
            // follows is told instead.
            const bool firstFailure = m_client->isConnected() && m_rowUnpublished.first();
            if (!m_client->isConnected())
                m_rowUnpublished.over();
            if (firstFailure && m_broker.proven())
                tell(QStringLiteral("cannot publish the row at byte %1 of %2: %3. Trying again.")
                         .arg(start)
                         .arg(m_settings.path, error));
            return false;
        }
        m_rowUnpublished.over();
        m_inFlight.push_back({mid, start, false});
        m_log.take(std::move(ahead));
        follow(event);
        if (m_alarms) {
            publishAlarms(m_alarms->row(run(), row, start, false, time.iso()), start);
            if (const QString unused = m_alarms->unusedOnce(); !unused.isEmpty())
                tell(QStringLiteral("run %1 of %2: %3.")
                         .arg(run().number)
                         .arg(m_settings.path, unused));
        }
        if (firstRow)
            publishStatus();
    } else {
        const bool wasInRun = inRun();
        m_log.take(std::move(ahead));
        follow(event);
        if (m_alarms && event.kind == BlockReader::Kind::Start) {
            // A run cut short, without its stop line, ends with the next one's start.
            publishAlarms(m_alarms->runStopped(event.start), event.start);
            m_alarms->runStarted(run());
        } else if (m_alarms && wasInRun && !inRun())
            publishAlarms(m_alarms->runStopped(event.start), event.start);
        if (event.kind == BlockReader::Kind::Start || (wasInRun && !inRun()))
            publishStatus();
    }
    m_parsedEnd = end;
    if (m_inFlight.empty() && m_committed != m_parsedEnd) {
        m_committed = m_parsedEnd;
        if (!m_saveTimer.isActive())
            m_saveTimer.start();
    }
    return true;
}

void Publisher::publishStatus()
{
    if (!m_client->isConnected())
        return;
    QString error;
    const int mid = m_client->publish(m_settings.topicBase + QStringLiteral("/status"),
                                      RowPayload::status(true, m_settings.loggerId, m_settings.path,
                                                         inRun() ? &run() : nullptr, m_runStart),
                                      true, &error);
    if (mid == 0) {
        if (m_statusUnpublished.first())
            tell(QStringLiteral("cannot publish the status to %1/status: %2. It is published "
                                "again when the run changes, and on the next connection.")
                     .arg(m_settings.topicBase, error));
        return;
    }
    m_statusUnpublished.over();
}

void Publisher::saveState()
{
    const qint64 acknowledgements = m_alarms ? m_alarms->replay().toldUpTo() : 0;
    if (m_committed == m_savedOffset && acknowledgements == m_savedAcknowledgements)
        return;
    PublishState state;
    state.fileId = m_fileId;
    state.offset = m_committed;
    state.tail = PublishState::tailOf(m_settings.path, m_committed);
    state.acknowledgements = acknowledgements;
    QString problem;
    if (!state.save(m_settings.statePath, &problem)) {
        if (m_stateUnsaved.first())
            tell(QStringLiteral("cannot save how far the broker has the rows in %1: %2. "
                                "Publishing goes on; after a restart rows may be sent again.")
                     .arg(m_settings.statePath, problem));
        return;
    }
    m_stateUnsaved.over();
    m_savedOffset = m_committed;
    m_savedAcknowledgements = acknowledgements;
}

void Publisher::replayAlarms(qint64 offset)
{
    if (!m_alarms)
        return;
    // What was told and not yet acknowledged is told again.
    m_alarms->replay().resend();
    m_acknowledgementsInFlight.clear();
    m_alarms->runStarted(run());
    if (!inRun())
        return;
    const RunSummary &run = this->run();
    QFile file(m_settings.path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(run.startOffset)) {
        tell(QStringLiteral("cannot read %1 again to judge the alarms of run %2 so far: %3. "
                            "Alarms that began before byte %4 are not told.")
                 .arg(m_settings.path)
                 .arg(run.number)
                 .arg(file.errorString())
                 .arg(offset));
        return;
    }
    BlockReader reader(run.startOffset);
    RowTime rowTime(m_settings.timeZone); // the rows' times, as they were published
    for (qint64 at = run.startOffset; at < offset;) {
        const QByteArray piece = file.read(qMin(kScanPiece, offset - at));
        if (piece.isEmpty())
            break;
        at += piece.size();
        reader.feed(piece, [&](const BlockReader::Event &event) {
            if (event.kind == BlockReader::Kind::Row)
                m_alarms->row(run, RunParser::rowOf(event), event.start, true,
                              rowTime.take(event.stamp(), event.clockBack).iso());
        });
    }
    m_alarms->settle();
}

void Publisher::publishAlarms(const QVector<AlarmPublisher::Message> &messages, qint64 rowStart)
{
    if (!m_client->isConnected())
        return;
    for (const AlarmPublisher::Message &message : messages) {
        QString error;
        const int mid = m_client->publish(message.topic, message.payload, message.retain, &error);
        if (mid == 0) {
            if (m_alarmUnpublished.first())
                tell(QStringLiteral("cannot publish an alarm to %1: %2. It is told again when "
                                    "the row at byte %3 is published again.")
                         .arg(message.topic, error)
                         .arg(rowStart));
            continue;
        }
        m_alarmUnpublished.over();
        // The row's offset is not kept as done before its alarms are at the broker.
        if (rowStart >= 0)
            m_inFlight.push_back({mid, rowStart, false});
        if (message.acknowledgementEnd >= 0)
            m_acknowledgementsInFlight.emplace_back(mid, message.acknowledgementEnd);
    }
}

void Publisher::publishAcknowledgements()
{
    // Told only where the broker can take them: what is not sent now is sent later.
    if (m_alarms && m_client->isConnected() && !m_stopping && !m_restartPending && !m_rejectPending)
        publishAlarms(m_alarms->acknowledgements(), -1);
}

void Publisher::tickAlarms()
{
    publishAcknowledgements();
    if (!m_alarms || !inRun())
        return;
    const QFileInfo info(m_settings.path);
    publishAlarms(m_alarms->tick(m_now(), info.lastModified().toMSecsSinceEpoch(),
                                 m_parsedEnd >= info.size()),
                  -1);
}
