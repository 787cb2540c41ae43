// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/TellOnce.h"
#include "publish/MessageSink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The publisher's connection to its peer through outages: after one that was made, every
// loss is tried again less and less often (up to once a minute). An outage, and a broker
// that most likely refuses the topics, are each told once, and so is the connection that
// ends them, once the peer takes a message again.
class BrokerConnection : public QObject {
    Q_OBJECT
public:
    // A line for the operator: a warning, or with `info` a notice.
    using Tell = std::function<void(const QString &message, bool info)>;

    BrokerConnection(MessageSink *client, QString topicBase, Tell tell, QObject *parent = nullptr);

    // A connection made: true when one was made before.
    bool connected();
    bool everConnected() const { return m_everConnected; }
    // The peer took a message on this connection: it is more than an accept and a drop.
    bool proven() const { return m_proven; }
    void prove();
    // The attempt failed or the connection ended; tried again later.
    void lost(const QString &reason);
    // The peer acknowledged a message on `topic` without taking it.
    void rejected(const QString &topic, int code, const QString &reason);
    // Tries again later, after a longer wait than the last time.
    void tryAgainLater();
    // No more attempts.
    void stop() { m_retryTimer.stop(); }

private:
    MessageSink *m_client;
    QString m_topicBase;
    Tell m_tell;
    QTimer m_retryTimer;
    int m_retryDelayMs = 0;
    bool m_everConnected = false;
    bool m_proven = false;
    int m_unprovenDrops = 0;
    TellOnce m_accessRefused; // the broker most likely refuses the topics
    TellOnce m_outage;
    QElapsedTimer m_outageTime;
};
