// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/MqttClient.h"

#include "publish/SystemStore.h"

#include <QFile>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Keeps one MQTT session going through libmosquitto on the Qt event loop. connectToBroker() builds
// a new client and starts the connect; from then on socket notifiers and a timer call the
// library's loop functions and hand each result to drive(). The library's callbacks only record
// into members, because drive() may destroy the client, which must not happen while a library call
// is still running on it. teardown() ends an attempt and comes before refused() or lost() is
// emitted, so that a receiver can start the next attempt from the signal.
constexpr int kMiscIntervalMs = 5000;
// Runs from the start of the attempt until the broker has accepted the session, so it covers the
// TCP connect, the TLS handshake and the wait for the CONNACK together.
constexpr int kConnectTimeoutMs = 15000;
constexpr int kMostInFlight = 65535; // MQTT 5's highest
// The limit itself is outside: a connection closed after 59 s counts as closed quickly, one closed
// after 60 s sets the count back to 0.
constexpr qint64 kQuickCloseMs = 60000;
constexpr int kQuickClosesForTakeOver = 2;

// Shared by two messages of drive(): the one for a broker that names the takeover, and the one
// that infers it from quick closes.
QString takenOverCause()
{
    return QStringLiteral("another tc8018-publish of the same id, prefix, format and file, or "
                          "another program using that client id; the broker's log says "
                          "\"already connected, closing old connection\"");
}

// The pointer is the "this" that setUp() gives to mosquitto_new(). It went in as a MqttClient *,
// so it must come out as exactly that type and not as a base class.
MqttClient *clientOf(void *object)
{
    return static_cast<MqttClient *>(object);
}

// Under MQTT 5 the code is the broker's reason when it sent one, the library's otherwise.
void disconnectCallback5(mosquitto *, void *object, int code, const mosquitto_property *)
{
    clientOf(object)->onDisconnect(code);
    // From 0x80 up the code is an MQTT 5 failure reason, such as 0x8E for a session taken over.
    // Lower codes, such as the library's own MOSQ_ERR_CONN_LOST (7), leave m_disconnectReason at
    // 0, which drive() reads as "the broker gave no reason".
    if (code >= 0x80)
        clientOf(object)->onDisconnectReason(code);
}

void connectCallback5(mosquitto *, void *object, int code, int, const mosquitto_property *)
{
    clientOf(object)->onConnect(code);
}

// For a QoS 1 message this runs when the broker's PUBACK is in, not when the message has been
// written.
void publishCallback(mosquitto *, void *object, int mid, int reasonCode, const mosquitto_property *)
{
    clientOf(object)->onPublish(mid, reasonCode);
}

// The check of the broker's certificate, OpenSSL's own (its chain, its dates and the host
// name), recorded to say which part failed: the library only says that the handshake did.
int g_clientIndex = -1;

// OpenSSL calls this during the handshake for the certificates of the chain, with its own verdict
// in preverified.
int recordingCheck(int preverified, X509_STORE_CTX *context)
{
    if (!preverified) {
        // The callback gets no user pointer, so the client is found by steps: from the store
        // context to the SSL connection, to its SSL_CTX, to the pointer setUpTls() stored there
        // under g_clientIndex.
        auto *ssl = static_cast<SSL *>(
            X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
        if (auto *client = ssl ? static_cast<MqttClient *>(
                               SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), g_clientIndex))
                               : nullptr)
            client->onCertificateRefused(X509_STORE_CTX_get_error(context),
                                         X509_STORE_CTX_get_error_depth(context));
    }
    // The verdict goes back unchanged. Returning 1 here for a failed check would make OpenSSL
    // accept the certificate.
    return preverified;
}

QString openSslError()
{
    // ERR_get_error() takes the oldest entry of the thread's error queue, usually nearest the
    // cause. The rest is cleared so that a later failure does not quote what this one left behind.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code ? QString::fromUtf8(ERR_reason_error_string(code))
                : QStringLiteral("unknown error");
}

// The library's own texts end with a full stop; the messages that quote them go on after it.
QString errorText(int rc, int savedErrno)
{
    // MOSQ_ERR_ERRNO only says that the cause is in errno. Callers pass a saved value where other
    // calls come in between, since those may overwrite errno. strerror() answers in the locale's
    // encoding, the library in UTF-8.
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
    // Two codes for what the operator sees as one event: the connection ended under a call, or
    // there was none left when the call was made.
    if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
        return QStringLiteral("the connection was closed");
    return errorText(rc, savedErrno);
}

// Why a connection that is being made failed, from its socket; 0 while it may still be
// made. connectErrno: what the connect call ran into, for a failure it already took in.
int connectionFailure(int socket, int connectErrno)
{
    // Reading SO_ERROR also clears it, so an error that has already been read once does not show
    // here again; connectErrno stands in for that case.
    int error = 0;
    sockaddr_storage peer{};
#ifdef _WIN32
    // Winsock's own codes, which the system's error texts know.
    int length = sizeof error;
    if (::getsockopt(SOCKET(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                     &length)
            == 0
        && error != 0)
        return error;
    int size = sizeof peer;
    // With no pending error, the socket is asked for its peer. One that answers is connected, and
    // a query that fails for another reason than "not connected" proves nothing, so both give 0.
    if (::getpeername(SOCKET(socket), reinterpret_cast<sockaddr *>(&peer), &size) == 0
        || ::WSAGetLastError() != WSAENOTCONN)
        return 0;
#else
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0)
        return error;
    socklen_t size = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &size) == 0 || errno != ENOTCONN)
        return 0;
#endif
    // The error of the connect call comes first because it says more: "connection refused" helps
    // the operator, "not connected" hardly does.
    return connectErrno != 0 ? connectErrno : ENOTCONN;
}

} // namespace

// Creates no client and opens no socket; both wait for connectToBroker().
MqttClient::MqttClient(Options options, QObject *parent)
    : MessageSink(parent)
    , m_options(std::move(options))
{
    m_miscTimer.setInterval(kMiscIntervalMs);
    // The library's periodic work, its keep-alive pings among it, can find the connection dead, so
    // its result goes through drive() like that of a socket step. The timer runs only from the
    // accepted CONNACK to teardown().
    connect(&m_miscTimer, &QTimer::timeout, this, [this] { drive(mosquitto_loop_misc(m_client)); });
}

MqttClient::~MqttClient()
{
    // Sends no DISCONNECT and emits no lost(). For a clean end, disconnectFromBroker() has to be
    // called before.
    teardown();
}

QString MqttClient::address() const
{
    return QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
}

QString MqttClient::peer() const
{
    return QStringLiteral("the broker at %1").arg(address());
}

// The short id needs both the broker's refusal and an id to use. m_useShortId outlives teardown(),
// so later attempts begin with the short id at once.
QString MqttClient::clientId() const
{
    return m_useShortId && !m_options.shortClientId.isEmpty() ? m_options.shortClientId
                                                              : m_options.clientId;
}

// Prepares m_client up to the point of connecting. The will, the user name and the TLS context all
// have to be in place before the connect call, which uses them. On failure m_client may be left
// half prepared; connectToBroker() then tears it down.
Result MqttClient::setUp()
{
    // Static, so the library is initialised once per process however many clients there are. The
    // result is kept too: if it failed, each later attempt fails with the same code.
    static const int initialised = mosquitto_lib_init();
    if (initialised != MOSQ_ERR_SUCCESS)
        return Result::failure(QStringLiteral("the MQTT library does not start: %1")
                                   .arg(errorText(initialised, errno)));
    // "true" asks for a clean session: the broker keeps nothing for this client between
    // connections, and what was not acknowledged has to be published again by the caller.
    m_client = mosquitto_new(clientId().toUtf8().constData(), true, this);
    if (!m_client)
        return Result::failure(QString::fromLocal8Bit(std::strerror(errno)));
    int rc = mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION,
                                  m_version5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    if (rc != MOSQ_ERR_SUCCESS)
        return Result::failure(
            QStringLiteral("the protocol version: %1").arg(errorText(rc, errno)));
    // The caller keeps its own window of unacknowledged messages: no limit of the
    // library's under 3.1.1, its highest under 5 (where the broker's receive maximum, when
    // lower, still holds).
    rc = m_version5 ? mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, kMostInFlight)
                    : mosquitto_max_inflight_messages_set(m_client, 0);
    if (rc != MOSQ_ERR_SUCCESS)
        return Result::failure(
            QStringLiteral("the messages in flight: %1").arg(errorText(rc, errno)));
    mosquitto_connect_v5_callback_set(m_client, connectCallback5);
    mosquitto_disconnect_v5_callback_set(m_client, disconnectCallback5);
    mosquitto_publish_v5_callback_set(m_client, publishCallback);
    if (!m_options.user.isEmpty()) {
        // A null password and an empty one differ: null sends a user name without a password,
        // empty but not null sends a password of no characters.
        rc = mosquitto_username_pw_set(
            m_client, m_options.user.toUtf8().constData(),
            m_options.password.isNull() ? nullptr : m_options.password.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            return Result::failure(QStringLiteral("the user name: %1").arg(errorText(rc, errno)));
    }
    if (!m_options.willTopic.isEmpty()) {
        // QoS 1 and retained, so that a subscriber who comes after the connection was lost still
        // gets the will.
        rc = mosquitto_will_set(m_client, m_options.willTopic.toUtf8().constData(),
                                int(m_options.willPayload.size()),
                                m_options.willPayload.constData(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS)
            return Result::failure(QStringLiteral("the last will: %1").arg(errorText(rc, errno)));
    }
    if (m_options.tls) {
        if (const Result tls = setUpTls(); !tls.ok)
            return tls;
    }
    return Result::success();
}

// Fills the SSL_CTX completely before the library gets it. An early return frees the context
// through the unique_ptr.
Result MqttClient::setUpTls()
{
    // A context of its own, which the library takes a reference to, so that the check of
    // the broker's certificate is this client's from the first byte of the handshake.
    const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> context(SSL_CTX_new(TLS_client_method()),
                                                                SSL_CTX_free);
    if (!context)
        return Result::failure(QStringLiteral("cannot set up TLS: %1").arg(openSslError()));
    // Only the lower bound is set, so TLS 1.3 is still agreed on where both ends know it.
    if (SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1)
        return Result::failure(QStringLiteral("cannot set up TLS 1.2: %1").arg(openSslError()));
    // Without a file of its own, the system's store: OpenSSL's default paths, which
    // SSL_CERT_FILE and SSL_CERT_DIR change.
    const QByteArray ca = QFile::encodeName(m_options.caFile);
    // A file of the user's own takes the place of the system's store and is not added to it: with
    // a private authority's file, a broker certified by a public authority is refused.
    if (!ca.isEmpty() && SSL_CTX_load_verify_locations(context.get(), ca.constData(), nullptr) != 1)
        return Result::failure(QStringLiteral("cannot read the certificate authorities in %1: %2")
                                   .arg(m_options.caFile, openSslError()));
    if (ca.isEmpty() && !SystemStore::load(context.get()))
        return Result::failure(QStringLiteral("cannot read the system's certificate store (%1): %2")
                                   .arg(SystemStore::name(), openSslError()));
    if (!m_options.certFile.isEmpty()) {
        // The file is PEM with the client's own certificate first, then any intermediate ones.
        // Without a certFile the keyFile is not looked at.
        if (SSL_CTX_use_certificate_chain_file(context.get(),
                                               QFile::encodeName(m_options.certFile).constData())
            != 1)
            return Result::failure(QStringLiteral("cannot read the client certificate %1: %2")
                                       .arg(m_options.certFile, openSslError()));
        // The key is loaded after the certificate and then compared with it, so that a key of
        // another certificate is told here by file name and not as a failed handshake later.
        if (SSL_CTX_use_PrivateKey_file(
                context.get(), QFile::encodeName(m_options.keyFile).constData(), SSL_FILETYPE_PEM)
                != 1
            || SSL_CTX_check_private_key(context.get()) != 1)
            return Result::failure(
                QStringLiteral("cannot use the private key %1 with the certificate %2: %3")
                    .arg(m_options.keyFile, m_options.certFile, openSslError()));
    }
    // The broker's certificate must be for the name (or the address) connected to.
    X509_VERIFY_PARAM *check = SSL_CTX_get0_param(context.get());
    const QByteArray host = m_options.host.toUtf8();
    // A wildcard may stand for a whole label only: "*.home.lan" matches broker.home.lan,
    // "b*.home.lan" does not.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Large enough for an address of either family. The parsed bytes are not used; only whether
    // the text parses counts.
    in6_addr parsed{};
    const bool address = inet_pton(AF_INET, host.constData(), &parsed) == 1
                         || inet_pton(AF_INET6, host.constData(), &parsed) == 1;
    // Certificates list addresses and names separately, and each has its own check: "::1" goes to
    // the address check, "localhost" to the name check. An address checked as a name would not
    // match an address entry.
    if ((address ? X509_VERIFY_PARAM_set1_ip_asc(check, host.constData())
                 : X509_VERIFY_PARAM_set1_host(check, host.constData(), size_t(host.size())))
        != 1)
        return Result::failure(QStringLiteral("cannot check the broker's certificate for %1: %2")
                                   .arg(m_options.host, openSslError()));
    // SSL_VERIFY_PEER is what makes a failed check end the handshake; a client's default is to go
    // on.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, recordingCheck);
    // The index is one per process and is reserved once; each context then stores its own client
    // under it.
    if (g_clientIndex < 0)
        g_clientIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    // Must be stored before the handshake, since recordingCheck() finds the client through it.
    if (g_clientIndex < 0 || SSL_CTX_set_ex_data(context.get(), g_clientIndex, this) != 1)
        return Result::failure(QStringLiteral("cannot set up TLS: %1").arg(openSslError()));
    // As it is: the library's defaults would replace the check.
    int rc = mosquitto_int_option(m_client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_void_option(m_client, MOSQ_OPT_SSL_CTX, context.get());
    if (rc != MOSQ_ERR_SUCCESS)
        return Result::failure(QStringLiteral("cannot set up TLS: %1").arg(errorText(rc, errno)));
    return Result::success();
}

// Keeps the first refusal of an attempt, which is the one tlsFailureText() explains. 0 stands for
// "none yet", and teardown() sets it back.
void MqttClient::onCertificateRefused(int verifyError, int depth)
{
    if (m_verifyError == 0) {
        m_verifyError = verifyError;
        m_verifyDepth = depth;
    }
}

// Reads m_verifyError and m_verifyDepth, so it has to be called before teardown() clears them.
QString MqttClient::tlsFailureText() const
{
    const QString store =
        m_options.caFile.isEmpty()
            ? QStringLiteral("the system's certificate store (%1)").arg(SystemStore::name())
            : m_options.caFile;
    const QString check =
        m_verifyError ? QString::fromUtf8(X509_verify_cert_error_string(m_verifyError)) : QString();
    // Depth 0 is the broker's own certificate; 1 and up are those that signed it, one step further
    // each.
    const QString which = m_verifyDepth == 0 ? QStringLiteral("the broker's certificate")
                                             : QStringLiteral("a certificate of its chain");
    switch (m_verifyError) {
    case 0:
        return QStringLiteral("the TLS handshake failed before any certificate was checked: "
                              "check that the broker speaks TLS on port %1")
            .arg(m_options.port);
    // Only for names. A broker reached by address whose certificate lacks that address gives
    // another error, which gets the default text.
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

// May be called at any time: an older connection is dropped without a signal. An attempt that
// fails early emits lost() before this returns, so the caller must be ready for the signal inside
// the call.
void MqttClient::connectToBroker()
{
    teardown();
    if (const Result setUpDone = setUp(); !setUpDone.ok) {
        teardown();
        emit lost(setUpDone.error);
        return;
    }
    // errno is looked at below even when the call succeeds, and a successful call need not reset
    // it; a value left from earlier would pass for this connect's error.
    errno = 0;
    const int rc = mosquitto_connect_async(m_client, m_options.host.toUtf8().constData(),
                                           m_options.port, m_options.keepAliveSeconds);
    const int savedErrno = errno;
    const int socket = mosquitto_socket(m_client);
    // Success without a socket counts as a failure too, since the notifiers would have nothing to
    // watch.
    if (rc != MOSQ_ERR_SUCCESS || socket < 0) {
        // The count stands for connections the broker took and closed soon after, one after
        // another. An attempt that never got that far breaks the row.
        m_quickCloses = 0;
        // Put together before teardown(), which clears the certificate error that tlsFailureText()
        // needs.
        const QString reason = rc == MOSQ_ERR_SUCCESS ? errorText(MOSQ_ERR_NO_CONN, savedErrno)
                               : rc == MOSQ_ERR_TLS   ? tlsFailureText()
                                                      : failureText(rc, savedErrno);
        teardown();
        emit lost(reason);
        return;
    }

    // Under TLS, libmosquitto writes its first bytes inside the connect call and passes
    // over a connection the broker refused at once; the socket is told apart here, so that
    // the refusal is told at once, as it is without TLS.
    const int connectErrno = savedErrno == ECONNREFUSED || savedErrno == EHOSTUNREACH
                                     || savedErrno == ENETUNREACH || savedErrno == ETIMEDOUT
                                     || savedErrno == ECONNRESET
                                 ? savedErrno
                                 : 0;
    // Makes the slot for one of the library's loop functions. Until the session is accepted the
    // socket is checked first, because a failed connect shows there with its real cause;
    // afterwards the step's own result tells.
    const auto stepOn = [this, socket, connectErrno](int (*step)(mosquitto *, int)) {
        return [this, socket, connectErrno, step] {
            if (!m_connected) {
                if (const int error = connectionFailure(socket, connectErrno); error != 0) {
                    teardown();
                    emit lost(failureText(MOSQ_ERR_ERRNO, error));
                    return;
                }
            }
            drive(step(m_client, 1));
        };
    };
    m_readNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, stepOn(mosquitto_loop_read));
    m_writeNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, stepOn(mosquitto_loop_write));
    // A finished connect shows as the socket becoming writable, so this has to be on from the
    // start. After the first step updateWriteNotifier() decides.
    m_writeNotifier->setEnabled(true);
    // The read notifier is the timer's context object, and teardown() deletes it. A timeout left
    // from an earlier attempt therefore dies with that attempt and cannot end a later one.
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
    // The acknowledgement is read in a later loop call, so the topic is stored by the time drive()
    // looks it up for rejected().
    m_topics.insert(mid, topic);
    // What the library could not write at once waits in its queue; without this the write notifier
    // could stay off and the message lie there.
    updateWriteNotifier();
    return mid;
}

// Emits no lost(): the caller asked for the end. The connection is gone afterwards even when a
// failure is returned, and without a connection the result is success.
Result MqttClient::disconnectFromBroker()
{
    Result ended = Result::success();
    if (m_client && m_connected) {
        int rc = mosquitto_disconnect(m_client);
        // teardown() follows at once and the event loop gets no turn, so what is still queued, the
        // DISCONNECT included, is given its chance to go out here.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop_write(m_client, 1);
        if (rc != MOSQ_ERR_SUCCESS)
            ended = Result::failure(failureText(rc, errno));
    }
    teardown();
    return ended;
}

// A flag besides the code, because code 0 is an answer as well: the broker accepted.
void MqttClient::onConnect(int code)
{
    m_connackSeen = true;
    m_connackCode = code;
}

// The code is not needed here; drive() has the result of the call, and disconnectCallback5()
// passes on a broker's reason separately.
void MqttClient::onDisconnect(int)
{
    m_dropped = true;
}

void MqttClient::onDisconnectReason(int reasonCode)
{
    m_disconnectReason = reasonCode;
}

void MqttClient::onPublish(int mid, int reasonCode)
{
    m_acked.push_back({mid, reasonCode});
}

// Handles what one library call returned and recorded, in a fixed order: the CONNACK, the
// acknowledgements, then a failure. Acknowledgements read in the same step as the end of the
// connection are thus still told before lost().
void MqttClient::drive(int rc)
{
    // Taken first, before another call can change it.
    const int savedErrno = errno;
    if (!m_client)
        return;
    // Moved to a local list because receivers of the signals below may publish or end the
    // connection, which touches m_acked. A moved-from vector has no guaranteed contents, hence the
    // clear().
    const std::vector<Ack> acked = std::move(m_acked);
    m_acked.clear();
    bool justConnected = false;
    if (m_connackSeen) {
        m_connackSeen = false;
        if (m_connackCode != 0) {
            const int code = m_connackCode;
            // Kept from before the retry changes m_version5; it also says which of the two code
            // tables the broker's answer belongs to.
            const bool version5 = m_version5;
            teardown();
            // A broker of MQTT 3.1.1 only answers 1 to a CONNECT of 5: the next attempt
            // speaks 3.1.1.
            if (version5
                && (code == CONNACK_REFUSED_PROTOCOL_VERSION
                    || code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION)) {
                // Not set back, so each fallback happens once and the retries end. At worst: 5
                // with the long id gets code 1, 3.1.1 with the long id gets code 2, 3.1.1 with the
                // short id gets refused() for whatever comes.
                m_version5 = false;
                connectToBroker();
                return;
            }
            // A broker may take client ids of 23 letters and digits only.
            if (!m_useShortId && !m_options.shortClientId.isEmpty()
                && code
                       == (version5 ? int(MQTT_RC_CLIENTID_NOT_VALID)
                                    : int(CONNACK_REFUSED_IDENTIFIER_REJECTED))) {
                m_useShortId = true;
                connectToBroker();
                return;
            }
            emit refused(code, QString::fromUtf8(version5 ? mosquitto_reason_string(code)
                                                          : mosquitto_connack_string(code)));
            return;
        }
        m_connected = true;
        m_connectedFor.start();
        justConnected = true;
        m_miscTimer.start();
    }
    // A failure can show in the result, in the disconnect callback, or in both.
    const bool failed = rc != MOSQ_ERR_SUCCESS || m_dropped;
    if (!failed)
        updateWriteNotifier();
    // A session accepted and lost within one step is told as lost() only.
    if (justConnected && !failed)
        emit connected();
    for (const Ack &ack : acked) {
        // Taking the topic out keeps m_topics to the messages still waiting.
        const QString topic = m_topics.take(ack.mid);
        // Codes below 0x80 are successes: 0x10, "no matching subscribers", still means that the
        // broker has the message.
        if (ack.reasonCode >= 0x80)
            emit rejected(ack.mid, topic, ack.reasonCode,
                          QString::fromUtf8(mosquitto_reason_string(ack.reasonCode)));
        else
            emit published(ack.mid);
        if (!m_client)
            return; // the receiver ended the connection
    }
    // m_client is looked at again because a receiver may have ended the connection meanwhile.
    if (failed && m_client) {
        // A broker of MQTT 3.1.1, or one that does not say why, closes the older of two
        // connections of one client id without a word: a connection closed soon after it
        // was made, again and again while the broker takes every new one, is most likely that.
        const bool closedByBroker =
            m_connected && m_disconnectReason == 0
            && (rc == MOSQ_ERR_CONN_LOST || (m_dropped && rc == MOSQ_ERR_SUCCESS));
        // Two closes in a row, each 10 s after the CONNACK, count 1 and then 2: the first is told
        // as a plain close, the second as a likely takeover. A close with a reason of the
        // broker's, or a late one, starts again at 0. teardown() leaves the count alone, as it
        // spans connections.
        m_quickCloses =
            closedByBroker && m_connectedFor.isValid() && m_connectedFor.elapsed() < kQuickCloseMs
                ? m_quickCloses + 1
                : 0;
        // From the surest cause to the vaguest: a takeover the broker names, one inferred from
        // quick closes, another reason it gave, a close without a reason, and last the library's
        // own error. It is built before teardown() clears m_disconnectReason.
        const QString reason =
            m_disconnectReason == MQTT_RC_SESSION_TAKEN_OVER
                ? QStringLiteral("the broker closed the connection because another client "
                                 "connected with the same client id %1 (session taken over): %2")
                      .arg(clientId(), takenOverCause())
            : m_quickCloses >= kQuickClosesForTakeOver
                ? QStringLiteral("the broker closed the connection soon after taking it, %1 times "
                                 "in a row (most likely a session taken over: another client "
                                 "connected with the same client id %2; %3)")
                      .arg(m_quickCloses)
                      .arg(clientId(), takenOverCause())
            : m_disconnectReason >= 0x80
                ? QStringLiteral("the broker closed the connection: %1 (reason %2)")
                      .arg(QString::fromUtf8(mosquitto_reason_string(m_disconnectReason)))
                      .arg(m_disconnectReason)
            : m_dropped && rc == MOSQ_ERR_SUCCESS
                ? QStringLiteral("the broker closed the connection")
            : rc == MOSQ_ERR_TLS ? tlsFailureText()
                                 : failureText(rc, savedErrno);
        teardown();
        emit lost(reason);
    }
}

// A connected socket is writable nearly all the time, so a notifier left on with nothing to send
// would fire without pause and keep the event loop busy.
void MqttClient::updateWriteNotifier()
{
    if (m_writeNotifier && m_client)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client));
}

// Ends the connection without a signal and may be called with no client. m_version5, m_useShortId
// and m_quickCloses are kept, being what one attempt learns for the next.
void MqttClient::teardown()
{
    m_miscTimer.stop();
    // The notifiers go before the client, because destroying it closes the socket they watch.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_client)
        mosquitto_destroy(m_client);
    m_client = nullptr;
    m_connected = false;
    m_connackSeen = false;
    m_dropped = false;
    m_disconnectReason = 0;
    // Messages still unacknowledged are forgotten without a signal. The ids belong to this client,
    // so a new one may use the same numbers again.
    m_acked.clear();
    m_topics.clear();
    m_verifyError = 0;
    m_verifyDepth = 0;
}
