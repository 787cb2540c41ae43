// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

// mosquitto_sub on a broker of the test, with a session that the broker keeps while the
// subscriber is away, so that what was published meanwhile still reaches it.
class MqttSubscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
    };

    MqttSubscriber(int port, const QString &topics, const QString &user = QString(),
                   const QString &password = QString());
    ~MqttSubscriber();

    // Starts it and waits, bounded, until its subscription is in place.
    bool start(QString *error);
    // Everything received so far, in order.
    const QList<Message> &messages();
    QList<QByteArray> payloadsOn(const QString &topicEnd);

private:
    QProcess m_process;
    QByteArray m_buffer;
    QList<Message> m_messages;
    int m_port;
};
