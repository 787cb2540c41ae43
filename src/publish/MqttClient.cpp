// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/MqttClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kMiscIntervalMs = 5000;
constexpr int kConnectTimeoutMs = 15000;

MqttClient *clientOf(void *object)
{
    return static_cast<MqttClient *>(object);
}

void connectCallback(mosquitto *, void *object, int code)
{
    clientOf(object)->onConnect(code);
}

void disconnectCallback(mosquitto *, void *object, int code)
{
    clientOf(object)->onDisconnect(code);
}

void publishCallback(mosquitto *, void *object, int mid)
{
    clientOf(object)->onPublish(mid);
}

// The library's own texts end with a full stop; the messages that quote them go on after it.
QString errorText(int rc, int savedErrno)
{
    QString text = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(savedErrno))
                                        : QString::fromUtf8(mosquitto_strerror(rc));
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// Why a connection failed or ended, as the operator can act on it. A handshake on this
// machine can fail inside the connect call itself or later in a read, so both say the same.
QString failureText(int rc, int savedErrno, const QString &host)
{
    if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
        return QStringLiteral("the connection was closed");
    if (rc == MOSQ_ERR_TLS)
        return QStringLiteral("the TLS handshake failed: the broker's certificate is not "
                              "signed by a trusted authority, or not for the host name %1")
            .arg(host);
    return errorText(rc, savedErrno);
}

} // namespace

MqttClient::MqttClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
    m_miscTimer.setInterval(kMiscIntervalMs);
    connect(&m_miscTimer, &QTimer::timeout, this, [this] { drive(mosquitto_loop_misc(m_client)); });
}

MqttClient::~MqttClient()
{
    teardown();
}

QString MqttClient::address() const
{
    return QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
}

QString MqttClient::setUp()
{
    m_client = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
    if (!m_client)
        return QString::fromLocal8Bit(std::strerror(errno));
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The caller keeps its own window of unacknowledged messages.
    mosquitto_max_inflight_messages_set(m_client, 0);
    mosquitto_connect_callback_set(m_client, connectCallback);
    mosquitto_disconnect_callback_set(m_client, disconnectCallback);
    mosquitto_publish_callback_set(m_client, publishCallback);
    int rc = MOSQ_ERR_SUCCESS;
    if (!m_options.user.isEmpty()) {
        rc = mosquitto_username_pw_set(
            m_client, m_options.user.toUtf8().constData(),
            m_options.password.isNull() ? nullptr : m_options.password.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the user name: %1").arg(errorText(rc, errno));
    }
    if (!m_options.willTopic.isEmpty()) {
        rc = mosquitto_will_set(m_client, m_options.willTopic.toUtf8().constData(),
                                int(m_options.willPayload.size()),
                                m_options.willPayload.constData(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the last will: %1").arg(errorText(rc, errno));
    }
    if (m_options.tls) {
        const QByteArray ca = m_options.caFile.toLocal8Bit();
        const QByteArray cert = m_options.certFile.toLocal8Bit();
        const QByteArray key = m_options.keyFile.toLocal8Bit();
        if (ca.isEmpty())
            mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        rc = mosquitto_tls_set(m_client, ca.isEmpty() ? nullptr : ca.constData(), nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(),
                               key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the TLS files: %1").arg(errorText(rc, errno));
        // The broker's certificate and its host name are both checked.
        mosquitto_tls_opts_set(m_client, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(m_client, false);
    }
    return QString();
}

void MqttClient::connectToBroker()
{
    teardown();
    const QString problem = setUp();
    if (!problem.isEmpty()) {
        teardown();
        emit lost(problem);
        return;
    }
    const int rc = mosquitto_connect_async(m_client, m_options.host.toUtf8().constData(),
                                           m_options.port, m_options.keepAliveSeconds);
    const int savedErrno = errno;
    const int socket = mosquitto_socket(m_client);
    if (rc != MOSQ_ERR_SUCCESS || socket < 0) {
        teardown();
        emit lost(rc == MOSQ_ERR_SUCCESS ? errorText(MOSQ_ERR_NO_CONN, savedErrno)
                                         : failureText(rc, savedErrno, m_options.host));
        return;
    }
    const auto stepOn = [this](int (*step)(mosquitto *, int)) {
        return [this, step] { drive(step(m_client, 1)); };
    };
    m_readNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, stepOn(mosquitto_loop_read));
    m_writeNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, stepOn(mosquitto_loop_write));
    m_writeNotifier->setEnabled(true);
    QTimer::singleShot(kConnectTimeoutMs, m_readNotifier.get(), [this] {
        if (m_connected)
            return;
        teardown();
        emit lost(QStringLiteral("no answer within %1 s").arg(kConnectTimeoutMs / 1000));
    });
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain,
                        QString *error)
{
    if (!m_client || !m_connected) {
        *error = QStringLiteral("not connected");
        return 0;
    }
    int mid = 0;
    const int rc = mosquitto_publish(m_client, &mid, topic.toUtf8().constData(),
                                     int(payload.size()), payload.constData(), 1, retain);
    const int savedErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = errorText(rc, savedErrno);
        return 0;
    }
    updateWriteNotifier();
    return mid;
}

void MqttClient::disconnectFromBroker()
{
    if (m_client && m_connected) {
        mosquitto_disconnect(m_client);
        mosquitto_loop_write(m_client, 1);
    }
    teardown();
}

void MqttClient::onConnect(int code)
{
    m_connackSeen = true;
    m_connackCode = code;
}

void MqttClient::onDisconnect(int)
{
    m_dropped = true;
}

void MqttClient::onPublish(int mid)
{
    m_acked.push_back(mid);
}

void MqttClient::drive(int rc)
{
    const int savedErrno = errno;
    if (!m_client)
        return;
    const std::vector<int> acked = std::move(m_acked);
    m_acked.clear();
    bool justConnected = false;
    if (m_connackSeen) {
        m_connackSeen = false;
        if (m_connackCode != 0) {
            const int code = m_connackCode;
            teardown();
            emit refused(code, QString::fromUtf8(mosquitto_connack_string(code)));
            return;
        }
        m_connected = true;
        justConnected = true;
        m_miscTimer.start();
    }
    const bool failed = rc != MOSQ_ERR_SUCCESS || m_dropped;
    if (!failed)
        updateWriteNotifier();
    if (justConnected && !failed)
        emit connected();
    for (const int mid : acked)
        emit published(mid);
    if (failed && m_client) {
        const QString reason = m_dropped && rc == MOSQ_ERR_SUCCESS
                                   ? QStringLiteral("the broker closed the connection")
                                   : failureText(rc, savedErrno, m_options.host);
        teardown();
        emit lost(reason);
    }
}

void MqttClient::updateWriteNotifier()
{
    if (m_writeNotifier && m_client)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client));
}

void MqttClient::teardown()
{
    m_miscTimer.stop();
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_client)
        mosquitto_destroy(m_client);
    m_client = nullptr;
    m_connected = false;
    m_connackSeen = false;
    m_dropped = false;
    m_acked.clear();
}
