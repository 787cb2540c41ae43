// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/BrokerConnection.h"

namespace {

// Keeps the retry delay and decides which connection troubles the operator hears of. The owner
// reports events: connected() opens a connection as unproven, prove() marks it as working and
// resets counters, clock and delay, and lost() and rejected() count and tell. Neither of these two
// starts a retry; that takes a call of tryAgainLater(), whose timer calls the client directly.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 60000;
constexpr int kDropsBeforeTelling = 3;

} // namespace

BrokerConnection::BrokerConnection(MessageSink *client, QString topicBase, Tell tell,
                                   QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_topicBase(std::move(topicBase))
    , m_tell(std::move(tell))
{
    // One call of tryAgainLater() gives one attempt; the next needs another call.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, m_client, &MessageSink::connectToBroker);
}

bool BrokerConnection::connected()
{
    const bool again = m_everConnected;
    m_everConnected = true;
    m_proven = false;
    return again;
}

void BrokerConnection::prove()
{
    m_proven = true;
    // Called on its own line, because inside the condition below a told refusal would
    // short-circuit it and leave the outage marked as told.
    const bool outageTold = m_outage.over();
    if (m_accessRefused.over() || outageTold)
        m_tell(QStringLiteral("connected to %1 after %2 s of trying; publishing the rows "
                              "that waited.")
                   .arg(m_client->peer())
                   .arg(m_outageTime.isValid() ? m_outageTime.elapsed() / 1000 : 0),
               true);
    // The next loss starts a new clock, and the next retry waits one second again.
    m_outageTime.invalidate();
    m_unprovenDrops = 0;
    m_retryDelayMs = 0;
}

void BrokerConnection::lost(const QString &reason)
{
    // A broker that accepts the connection and drops it before it took anything, again
    // and again, most likely refuses the topics (some brokers close the connection on a
    // message they do not authorise).
    const bool droppedAtOnce = m_everConnected && !m_proven;
    // Losses before the first connection, or after a proven one, set the count back to 0. With
    // three unproven drops in a row the count goes 1, 2, 3, and only the third tells.
    m_unprovenDrops = droppedAtOnce ? m_unprovenDrops + 1 : 0;
    // Started by the first loss only, so that the time told at the end covers the whole outage and
    // not just the last attempt.
    if (!m_outageTime.isValid())
        m_outageTime.start();
    // The count is tested first, so that first() is not used up by a drop that is still too early
    // to tell.
    if (m_unprovenDrops >= kDropsBeforeTelling && m_accessRefused.first()) {
        m_tell(QStringLiteral("the broker at %1 accepts the connection and closes it before it "
                              "takes a message, %2 times in a row: its access control most "
                              "likely refuses this publisher the topics %3/row and %3/status "
                              "(also the last will). Let the user publish there (mosquitto: "
                              "acl_file). Trying again less and less often (up to once a "
                              "minute); the rows wait in the data file.")
                   .arg(m_client->address())
                   .arg(m_unprovenDrops)
                   .arg(m_topicBase),
               false);
    }
    if (!droppedAtOnce && m_outage.first()) {
        m_tell(
            QStringLiteral("%1 %2: %3. Trying again, less and less often (up to once a "
                           "minute); the rows wait in the data file.")
                .arg(m_everConnected ? QStringLiteral("lost") : QStringLiteral("cannot connect to"),
                     m_client->peer(), reason),
            false);
    }
}

void BrokerConnection::rejected(const QString &topic, int code, const QString &reason)
{
    if (!m_outageTime.isValid())
        m_outageTime.start();
    // Shares its flag with the repeated drops in lost(), so a refusal noticed both ways is told
    // once.
    if (m_accessRefused.first()) {
        m_tell(QStringLiteral("the broker at %1 does not take the messages on %2: %3 (code %4). "
                              "Its access control most likely refuses this publisher the topics "
                              "%5/row and %5/status: let the user publish there (mosquitto: "
                              "acl_file). Trying again less and less often (up to once a "
                              "minute); the rows wait in the data file.")
                   .arg(m_client->address(), topic, reason)
                   .arg(code)
                   .arg(m_topicBase),
               false);
    }
}

void BrokerConnection::tryAgainLater()
{
    // The waits run 1, 2, 4, 8, 16 and 32 s, then stay at 60 s, as 64 would pass the limit.
    m_retryDelayMs =
        m_retryDelayMs == 0 ? kFirstRetryMs : qMin(m_retryDelayMs * 2, kLongestRetryMs);
    m_retryTimer.start(m_retryDelayMs);
}
