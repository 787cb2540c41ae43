// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/MqttClient.h"

#include <QRegularExpression>
#include <QStringList>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kMiscIntervalMs = 5000;
constexpr int kConnectTimeoutMs = 15000;

MqttClient *clientOf(void *object)
{
    return static_cast<MqttClient *>(object);
}

void disconnectCallback(mosquitto *, void *object, int code)
{
    clientOf(object)->onDisconnect(code);
}

void connectCallback5(mosquitto *, void *object, int code, int, const mosquitto_property *)
{
    clientOf(object)->onConnect(code);
}

void publishCallback(mosquitto *, void *object, int mid, int reasonCode, const mosquitto_property *)
{
    clientOf(object)->onPublish(mid, reasonCode);
}

// The library's own certificate check, wrapped to learn which check failed: the library
// only says that the handshake did.
int g_clientIndex = -1;
SSL_verify_cb g_libraryCheck = nullptr;

int recordingCheck(int preverified, X509_STORE_CTX *context)
{
    const int ok = g_libraryCheck ? g_libraryCheck(preverified, context) : preverified;
    if (!ok) {
        auto *ssl = static_cast<SSL *>(
            X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
        // What OpenSSL passed and the library refused failed the library's one check of
        // its own: the host name.
        const int error = preverified ? int(X509_V_ERR_HOSTNAME_MISMATCH)
                                      : X509_STORE_CTX_get_error(context);
        if (auto *client = ssl ? static_cast<MqttClient *>(SSL_get_ex_data(ssl, g_clientIndex))
                               : nullptr)
            client->onCertificateRefused(error, X509_STORE_CTX_get_error_depth(context));
    }
    return ok;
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
QString failureText(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
        return QStringLiteral("the connection was closed");
    return errorText(rc, savedErrno);
}

// The system's certificate store as OpenSSL finds it: SSL_CERT_FILE and SSL_CERT_DIR when
// set, else its own folder.
QString systemStore()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString folder = qEnvironmentVariable("SSL_CERT_DIR");
    if (!file.isEmpty() || !folder.isEmpty())
        return QStringList{file, folder}.filter(QRegularExpression(QStringLiteral("."))).join(
            QStringLiteral(" and "));
    return QString::fromLocal8Bit(X509_get_default_cert_dir());
}

} // namespace

MqttClient::MqttClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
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
    static const int initialised = mosquitto_lib_init();
    if (initialised != MOSQ_ERR_SUCCESS)
        return QStringLiteral("the MQTT library does not start: %1")
            .arg(errorText(initialised, errno));
    m_client = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
    if (!m_client)
        return QString::fromLocal8Bit(std::strerror(errno));
    int rc = mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION,
                                  m_version5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    if (rc != MOSQ_ERR_SUCCESS)
        return QStringLiteral("the protocol version: %1").arg(errorText(rc, errno));
    // The caller keeps its own window of unacknowledged messages.
    rc = mosquitto_max_inflight_messages_set(m_client, 0);
    if (rc != MOSQ_ERR_SUCCESS)
        return QStringLiteral("the messages in flight: %1").arg(errorText(rc, errno));
    mosquitto_connect_v5_callback_set(m_client, connectCallback5);
    mosquitto_disconnect_callback_set(m_client, disconnectCallback);
    mosquitto_publish_v5_callback_set(m_client, publishCallback);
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
        // Without a file of its own, the system's store (OpenSSL's default paths, which
        // SSL_CERT_FILE and SSL_CERT_DIR change).
        if (ca.isEmpty()) {
            rc = mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                return QStringLiteral("the system's certificate store: %1")
                    .arg(errorText(rc, errno));
        }
        // The library takes a client certificate only beside a file or folder of
        // authorities: the system's folder then, which the default paths hold anyway.
        if (!ca.isEmpty() || !cert.isEmpty()) {
            const QByteArray folder = X509_get_default_cert_dir();
            rc = mosquitto_tls_set(m_client, ca.isEmpty() ? nullptr : ca.constData(),
                                   ca.isEmpty() ? folder.constData() : nullptr,
                                   cert.isEmpty() ? nullptr : cert.constData(),
                                   key.isEmpty() ? nullptr : key.constData(), nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return QStringLiteral("the TLS files %1: %2")
                    .arg(QStringList{m_options.caFile, m_options.certFile, m_options.keyFile}
                             .filter(QRegularExpression(QStringLiteral(".")))
                             .join(QStringLiteral(", ")),
                         errorText(rc, errno));
        }
        // The broker's certificate and its host name are both checked.
        rc = mosquitto_tls_opts_set(m_client, SSL_VERIFY_PEER, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(m_client, false);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the TLS checks: %1").arg(errorText(rc, errno));
    }
    return QString();
}

void MqttClient::watchCertificateCheck()
{
    auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(m_client));
    if (!ssl)
        return;
    if (g_clientIndex < 0)
        g_clientIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    if (g_clientIndex < 0 || SSL_set_ex_data(ssl, g_clientIndex, this) != 1)
        return; // the handshake is checked all the same, only told less precisely
    g_libraryCheck = SSL_get_verify_callback(ssl);
    SSL_set_verify(ssl, SSL_get_verify_mode(ssl), recordingCheck);
    m_checkWatched = true;
}

void MqttClient::onCertificateRefused(int verifyError, int depth)
{
    if (m_verifyError == 0) {
        m_verifyError = verifyError;
        m_verifyDepth = depth;
    }
}

QString MqttClient::tlsFailureText() const
{
    const QString store = m_options.caFile.isEmpty()
                              ? QStringLiteral("the system's certificate store (%1)").arg(systemStore())
                              : m_options.caFile;
    const QString check =
        m_verifyError ? QString::fromUtf8(X509_verify_cert_error_string(m_verifyError)) : QString();
    const QString which = m_verifyDepth == 0 ? QStringLiteral("the broker's certificate")
                                             : QStringLiteral("a certificate of its chain");
    switch (m_verifyError) {
    case 0:
        return QStringLiteral("the TLS handshake failed before any certificate was checked: "
                              "check that the broker speaks TLS on port %1")
            .arg(m_options.port);
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return QStringLiteral("the TLS handshake failed: the broker's certificate is not for the "
                              "host name %1 (%2); connect by a name the certificate holds")
            .arg(m_options.host, check);
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("the TLS handshake failed: %1 is outside its dates (%2); check "
                              "this computer's clock and the broker's certificate")
            .arg(which, check);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QStringLiteral("the TLS handshake failed: %1 is not signed by an authority in %2 "
                              "(%3); add the broker's authority there or give it with --cafile")
            .arg(which, store, check);
    default:
        return QStringLiteral("the TLS handshake failed: %1 did not pass the check against %2 "
                              "(%3)")
            .arg(which, store, check);
    }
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
        const QString reason = rc == MOSQ_ERR_SUCCESS ? errorText(MOSQ_ERR_NO_CONN, savedErrno)
                               : rc == MOSQ_ERR_TLS   ? tlsFailureText()
                                                      : failureText(rc, savedErrno);
        teardown();
        emit lost(reason);
        return;
    }

    // The TLS session exists once the socket is connected, which may be later.
    const auto stepOn = [this](int (*step)(mosquitto *, int)) {
        return [this, step] {
            if (m_options.tls && !m_checkWatched)
                watchCertificateCheck();
            drive(step(m_client, 1));
        };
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
    m_topics.insert(mid, topic);
    updateWriteNotifier();
    return mid;
}

QString MqttClient::disconnectFromBroker()
{
    QString problem;
    if (m_client && m_connected) {
        int rc = mosquitto_disconnect(m_client);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_write(m_client, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            problem = failureText(rc, errno);
    }
    teardown();
    return problem;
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

void MqttClient::onPublish(int mid, int reasonCode)
{
    m_acked.push_back({mid, reasonCode});
}

void MqttClient::drive(int rc)
{
    const int savedErrno = errno;
    if (!m_client)
        return;
    const std::vector<Ack> acked = std::move(m_acked);
    m_acked.clear();
    bool justConnected = false;
    if (m_connackSeen) {
        m_connackSeen = false;
        if (m_connackCode != 0) {
            const int code = m_connackCode;
            const bool version5 = m_version5;
            teardown();
            // A broker of MQTT 3.1.1 only answers 1 to a CONNECT of 5: the next attempt
            // speaks 3.1.1.
            if (version5
                && (code == CONNACK_REFUSED_PROTOCOL_VERSION
                    || code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION)) {
                m_version5 = false;
                connectToBroker();
                return;
            }
            emit refused(code, QString::fromUtf8(version5 ? mosquitto_reason_string(code)
                                                          : mosquitto_connack_string(code)));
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
    for (const Ack &ack : acked) {
        const QString topic = m_topics.take(ack.mid);
        if (ack.reasonCode >= 0x80)
            emit rejected(ack.mid, topic, ack.reasonCode,
                          QString::fromUtf8(mosquitto_reason_string(ack.reasonCode)));
        else
            emit published(ack.mid);
        if (!m_client)
            return; // the receiver ended the connection
    }
    if (failed && m_client) {
        const QString reason = m_dropped && rc == MOSQ_ERR_SUCCESS
                                   ? QStringLiteral("the broker closed the connection")
                               : rc == MOSQ_ERR_TLS ? tlsFailureText()
                                                    : failureText(rc, savedErrno);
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
    m_topics.clear();
    m_verifyError = 0;
    m_verifyDepth = 0;
    m_checkWatched = false;
}
