// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>

// Where the publisher's messages go: an MQTT broker, or InfluxDB's write endpoint. Each
// message is taken with an id and acknowledged later, in the order taken, once the peer
// has it for good; what is not acknowledged when the connection ends is sent again.
class MessageSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts an attempt; it ends in connected(), refused() or lost().
    virtual void connectToBroker() = 0;
    // Takes a message; its id, acknowledged later by published(), or 0 with the reason
    // when it could not be taken.
    virtual int publish(const QString &topic, const QByteArray &payload, bool retain,
                        QString *error) = 0;
    // Ends the connection; a failure says why it could not be ended cleanly.
    virtual Result disconnectFromBroker() = 0;
    virtual bool isConnected() const = 0;
    // The peer's address, and the peer as the messages name it: "the broker at HOST:PORT".
    virtual QString address() const = 0;
    virtual QString peer() const = 0;

signals:
    void connected();
    // The peer answered and refused us: retrying will not help.
    void refused(int code, const QString &reason);
    // The attempt failed or the connection ended.
    void lost(const QString &reason);
    void published(int mid);
    // The peer acknowledged the message but did not take it.
    void rejected(int mid, const QString &topic, int code, const QString &reason);
    // Something the operator should know that the peer's own rules handle (told once).
    void told(const QString &message);
};
