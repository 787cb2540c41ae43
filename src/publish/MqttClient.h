// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

struct mosquitto;

// One MQTT connection through libmosquitto, driven from the Qt event loop: the socket's
// read and write readiness call the library's loop, and a timer its keep-alive. Every
// connection attempt starts from a fresh client, so that nothing the library queued for
// an earlier connection is sent again behind the caller's back.
class MqttClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString host = QStringLiteral("localhost");
        int port = 1883;
        QString clientId;
        QString user;
        QByteArray password;
        bool tls = false;
        QString caFile; // empty with tls: the system's certificate authorities
        QString certFile;
        QString keyFile;
        int keepAliveSeconds = 60;
        QString willTopic;
        QByteArray willPayload;
    };

    explicit MqttClient(Options options, QObject *parent = nullptr);
    ~MqttClient() override;

    // Starts an attempt; it ends in connected(), refused() or lost().
    void connectToBroker();
    // Sends at QoS 1; the message id, acknowledged later by published(), or 0 with the
    // reason when it could not be queued.
    int publish(const QString &topic, const QByteArray &payload, bool retain, QString *error);
    // Ends the connection cleanly: the broker does not send the last will.
    void disconnectFromBroker();
    bool isConnected() const { return m_connected; }
    QString address() const;

    // libmosquitto's callbacks, recorded and acted on once the library call returns.
    void onConnect(int code);
    void onDisconnect(int code);
    void onPublish(int mid);

signals:
    void connected();
    // The broker answered and refused us: retrying will not help.
    void refused(int code, const QString &reason);
    // The attempt failed or the connection ended.
    void lost(const QString &reason);
    void published(int mid);

private:
    void drive(int rc);
    void teardown();
    void updateWriteNotifier();
    QString setUp();

    Options m_options;
    mosquitto *m_client = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_miscTimer;
    bool m_connected = false;
    // Recorded by the callbacks during a library call.
    std::vector<int> m_acked;
    bool m_connackSeen = false;
    int m_connackCode = 0;
    bool m_dropped = false;
};
