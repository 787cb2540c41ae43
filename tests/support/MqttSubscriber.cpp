// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "MqttSubscriber.h"

#include <QDeadlineTimer>
#include <QUuid>

namespace {

// Collects what a broker delivers by running mosquitto_sub and parsing its standard output. The
// constructor only prepares the command; start() launches it and publishes to this extra topic
// until a probe comes back. messages() drains the output into a growing list, which start() and
// payloadsOn() both go through. The probes stay in that list, so callers that count messages must
// allow for them.
const QString kProbeTopic = QStringLiteral("test/probe");

} // namespace

MqttSubscriber::MqttSubscriber(int port, const QString &topics, const QString &user,
                               const QString &password)
    : m_port(port)
{
    // The broker keeps a session by client id, so the id is made once here and a later start() of
    // the same object resumes it. Its random part keeps two subscribers from taking over each
    // other's session. Quality of service 1 lets messages queue while the subscriber is away, and
    // -v prints the topic that messages() splits off.
    QStringList arguments{QStringLiteral("-h"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"),
                          QString::number(port),
                          QStringLiteral("-q"),
                          QStringLiteral("1"),
                          QStringLiteral("-c"),
                          QStringLiteral("-i"),
                          QStringLiteral("sub-")
                              + QUuid::createUuid().toString(QUuid::Id128).left(12),
                          QStringLiteral("-v"),
                          QStringLiteral("-t"),
                          topics,
                          QStringLiteral("-t"),
                          kProbeTopic};
    if (!user.isEmpty())
        arguments << QStringLiteral("-u") << user << QStringLiteral("-P") << password;
    m_process.setProgram(QStringLiteral("mosquitto_sub"));
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

MqttSubscriber::~MqttSubscriber()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool MqttSubscriber::start(QString *error)
{
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("mosquitto_sub does not start: %1").arg(m_process.errorString());
        return false;
    }
    // Probes until one comes back: then the subscription is in place.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // A probe published before the subscription exists is lost, so a fresh one is sent on
        // every round.
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(m_port), QStringLiteral("-t"), kProbeTopic,
                           QStringLiteral("-m"), QStringLiteral("probe")});
        m_process.waitForReadyRead(300);
        for (const Message &message : messages())
            if (message.topic == kProbeTopic)
                return true;
    }
    *error = QStringLiteral("mosquitto_sub received nothing on port %1").arg(m_port);
    return false;
}

const QList<MqttSubscriber::Message> &MqttSubscriber::messages()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype lf;
    // Only complete lines are taken; a partial one stays in the buffer until a later call brings
    // the rest.
    while ((lf = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 1);
        // The first space ends the topic, so "plant/a 1 2" gives the topic "plant/a" and the
        // payload "1 2".
        const qsizetype space = line.indexOf(' ');
        m_messages.append({QString::fromUtf8(line.left(space)), line.mid(space + 1)});
    }
    return m_messages;
}

QList<QByteArray> MqttSubscriber::payloadsOn(const QString &topicEnd)
{
    QList<QByteArray> payloads;
    for (const Message &message : messages())
        if (message.topic.endsWith(topicEnd))
            payloads.append(message.payload);
    return payloads;
}
