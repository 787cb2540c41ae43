// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "publish/MessageSink.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

struct mosquitto;

// One MQTT connection through libmosquitto, driven from the Qt event loop: the socket's
// read and write readiness call the library's loop, and a timer its keep-alive. Every
// connection attempt starts from a fresh client, so that nothing the library queued for
// an earlier connection is sent again behind the caller's back. It speaks MQTT 5, whose
// acknowledgements say when the broker refused a message, and MQTT 3.1.1 to a broker
// that does not know 5.
class MqttClient : public MessageSink {
    Q_OBJECT
public:
    struct Options {
        QString host = QStringLiteral("localhost");
        int port = 1883;
        QString clientId;
        // A client id of 23 letters and digits, which every broker must take: used when the
        // broker refuses clientId.
        QString shortClientId;
        QString user;
        QByteArray password;
        bool tls = false;
        QString caFile; // empty with tls: the system's certificate store
        QString certFile;
        QString keyFile;
        int keepAliveSeconds = 60;
        QString willTopic;
        QByteArray willPayload;
    };

    explicit MqttClient(Options options, QObject *parent = nullptr);
    ~MqttClient() override;

    void connectToBroker() override;
    // Sends at QoS 1.
    int publish(const QString &topic, const QByteArray &payload, bool retain,
                QString *error) override;
    // Ends the connection cleanly: the broker does not send the last will.
    Result disconnectFromBroker() override;
    bool isConnected() const override { return m_connected; }
    QString address() const override;
    QString peer() const override;
    // The client id the broker knows this client by.
    QString clientId() const;

    // libmosquitto's callbacks, recorded and acted on once the library call returns.
    void onConnect(int code);
    void onDisconnect(int code);
    void onDisconnectReason(int reasonCode);
    void onPublish(int mid, int reasonCode);
    void onCertificateRefused(int verifyError, int depth);

private:
    void drive(int rc);
    void teardown();
    void updateWriteNotifier();
    Result setUp();
    Result setUpTls();
    QString tlsFailureText() const;

    Options m_options;
    mosquitto *m_client = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_miscTimer;
    bool m_connected = false;
    // Recorded by the callbacks during a library call.
    struct Ack {
        int mid = 0;
        int reasonCode = 0;
    };
    std::vector<Ack> m_acked;
    QHash<int, QString> m_topics; // of the messages not acknowledged yet
    bool m_version5 = true;       // until a broker says it does not know MQTT 5
    int m_verifyError = 0;        // the certificate check that failed, 0 when none did
    int m_verifyDepth = 0;
    bool m_connackSeen = false;
    int m_connackCode = 0;
    bool m_dropped = false;
    int m_disconnectReason = 0; // the broker's reason for closing the connection (MQTT 5)
    bool m_useShortId = false;  // the broker refused the long client id
    QElapsedTimer m_connectedFor;
    int m_quickCloses = 0; // connections in a row that the broker closed soon after taking them
};
