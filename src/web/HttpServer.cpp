// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/HttpServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The daemon's own messages, kept for the reason of a failed start.
QString lastDaemonMessage;

// Each message replaces the one before, so a reader gets only the latest, cut to 511 bytes.
// listen() clears it before a start, and run() quotes it when a poll fails.
void daemonLog(void *, const char *format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    lastDaemonMessage = QString::fromLocal8Bit(text).trimmed();
}

// Names are lower-cased because clients may write them in any case. A header sent twice keeps only
// its later value.
MHD_Result collect(void *target, MHD_ValueKind, const char *key, const char *value)
{
    auto *headers = static_cast<QMap<QByteArray, QByteArray> *>(target);
    headers->insert(QByteArray(key).toLower(), QByteArray(value ? value : ""));
    return MHD_YES;
}

// An argument without a value ("?all") is kept as an empty text, so its presence can still be
// seen.
MHD_Result collectQuery(void *target, MHD_ValueKind, const char *key, const char *value)
{
    auto *query = static_cast<QMap<QString, QString> *>(target);
    query->insert(QString::fromUtf8(key), QString::fromUtf8(value ? value : ""));
    return MHD_YES;
}

} // namespace

// Splits each pair at its first '=' only, so "a=1; id=x=y" gives "x=y" for "id". The first match
// wins, and a part with no name before its '=' is passed over.
QByteArray HttpRequest::cookie(const QByteArray &name) const
{
    for (const QByteArray &part : header("cookie").split(';')) {
        const QByteArray pair = part.trimmed();
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0 && pair.left(eq) == name)
            return pair.mid(eq + 1);
    }
    return {};
}

HttpResponse HttpResponse::text(int status, const QByteArray &contentType, QByteArray body)
{
    HttpResponse response;
    response.status = status;
    response.contentType = contentType;
    response.body = std::move(body);
    return response;
}

// What a stream holds between the handler and the daemon.
struct HttpServer::Stream {
    HttpServer *server = nullptr;
    quint64 number = 0;
    MHD_Connection *connection = nullptr;
    QByteArray pending;
    // True exactly while the daemon leaves this connection out of its poll. Whoever resumes the
    // connection clears this first, so that it is not resumed twice.
    bool suspended = false;
    bool finished = false; // the stream ends once what is pending is sent
    bool broken = false;   // and then without the end of a whole response
};

// A request while its body arrives.
struct HttpServer::Connection {
    QByteArray body;
    bool refused = false;
};

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
{
    // Single shot: every pass through run() sets the next wait anew in arm().
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpServer::run);
}

HttpServer::~HttpServer()
{
    stop();
}

// Stops a server already running, then starts again, so it may be called repeatedly. `error` must
// not be null, as each failure writes to it; `tls` is null for plain HTTP.
bool HttpServer::listen(const QHostAddress &address, quint16 port, const Limits &limits,
                        const Tls *tls, QString *error)
{
    stop();
    m_limits = limits;
    sockaddr_storage storage{};
    // No thread flag is given, so the daemon does its work inside MHD_run() on this object's
    // thread. The handler, the callbacks and send() therefore share the streams without a lock.
    // Suspending a connection needs its own flag here.
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        flags |= MHD_USE_IPv6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        // toIPv4Address() gives the number in host order, so it is swapped; the IPv6 bytes above
        // are in network order already.
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    }
    m_tls = tls != nullptr;
    if (m_tls) {
        flags |= MHD_USE_TLS;
        // Copied into members because the daemon is handed bare pointers into these bytes.
        m_certificate = tls->certificate;
        m_key = tls->key;
    }
    lastDaemonMessage.clear();
    errno = 0;
    // Twice the body limit, but at least 32 KiB: a limit of 10000 bytes gives 32768, one of 65536
    // gives 131072.
    const auto memory = size_t(std::max<qsizetype>(limits.requestBytes * 2, 32 << 10));
    m_daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr,
        reinterpret_cast<MHD_AccessHandlerCallback>(&HttpServer::answer), this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&storage), MHD_OPTION_CONNECTION_LIMIT,
        limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        memory,
        // Requests that break the protocol (no Host, spaces in header names) are refused.
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_COMPLETED,
        reinterpret_cast<MHD_RequestCompletedCallback>(&HttpServer::completed), this,
        MHD_OPTION_EXTERNAL_LOGGER, &daemonLog, nullptr, MHD_OPTION_HTTPS_MEM_CERT,
        m_tls ? m_certificate.constData() : nullptr, MHD_OPTION_HTTPS_MEM_KEY,
        m_tls ? m_key.constData() : nullptr, MHD_OPTION_END);
    if (!m_daemon) {
        // Saved at once, before another call can change it. The daemon's own message comes first,
        // then the system's text for this code, then a fixed sentence.
        const int code = errno;
        *error = !lastDaemonMessage.isEmpty() ? lastDaemonMessage
                 : code                       ? QString::fromLocal8Bit(std::strerror(code))
                                              : QStringLiteral("the server could not start");
        return false;
    }
    // With port 0 the system picks a free one, so the port really bound is asked for.
    const MHD_DaemonInfo *bound = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = bound ? bound->port : port;
    const MHD_DaemonInfo *poll = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    if (!poll) {
        *error = QStringLiteral("the server gave no descriptor to poll");
        stop();
        return false;
    }
    // The epoll descriptor becomes readable when any of the daemon's sockets has something to do,
    // so one notifier serves all connections.
    m_notifier = std::make_unique<QSocketNotifier>(poll->epoll_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HttpServer::run);
    m_running = true;
    arm();
    return true;
}

void HttpServer::stop()
{
    // Cleared first: stopping the daemon frees the responses still open, and their free callbacks
    // then leave m_streams alone and emit no streamClosed().
    m_running = false;
    m_timer.stop();
    // The notifier goes before the daemon, which closes the descriptor it watches.
    m_notifier.reset();
    if (m_daemon) {
        // Suspended streams must be resumed before the daemon may stop.
        for (const auto &stream : std::as_const(m_streams))
            if (stream->suspended) {
                stream->suspended = false;
                MHD_resume_connection(stream->connection);
            }
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
    m_streams.clear();
}

// Both the notifier and the timer lead here. One pass serves whatever is ready, and arm() must
// follow even a failed one, or the timed polls would end.
void HttpServer::run()
{
    if (!m_daemon)
        return;
    if (MHD_run(m_daemon) != MHD_YES)
        qWarning("tc8018-web: the HTTP server's poll failed: %s", qPrintable(lastDaemonMessage));
    arm();
}

// Sets the timer to the daemon's own timeout, at most a second: 200 ms stays 200, 15000 becomes
// 1000.
void HttpServer::arm()
{
    if (!m_daemon)
        return;
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    // Without a timeout of its own the daemon is polled once a second all the same, for
    // the idle connections it closes.
    const qint64 ms = MHD_get_timeout(m_daemon, &timeout) == MHD_YES
                          ? std::min<qint64>(qint64(timeout), 1000)
                          : 1000;
    m_timer.start(int(ms));
}

// Bytes already pending are still sent; only then does the reader end with an error, so the client
// can tell the response was cut short. `broken` is set before send(), which may wake the stream.
void HttpServer::breakOff(quint64 stream)
{
    if (const auto found = m_streams.find(stream); found != m_streams.end())
        (*found)->broken = true;
    send(stream, {}, true);
}

// An unknown number is ignored, since the client may have gone before its sender noticed. Once
// `last` was given, the stream stays finished.
void HttpServer::send(quint64 number, const QByteArray &bytes, bool last)
{
    const auto found = m_streams.find(number);
    if (found == m_streams.end())
        return;
    Stream &stream = **found;
    stream.pending += bytes;
    stream.finished = stream.finished || last;
    if (stream.suspended) {
        stream.suspended = false;
        MHD_resume_connection(stream.connection);
        // The daemon is run from the event loop right away, not from inside this call, which may
        // itself come from one of its callbacks.
        m_timer.start(0);
    }
}

// The daemon calls this several times per request: once after the headers with `*state` null, then
// for each piece of the body, and last with `*uploadSize` 0, when the request is answered.
int HttpServer::answer(void *self, MHD_Connection *connection, const char *url, const char *method,
                       const char *, const char *upload, size_t *uploadSize, void **state)
{
    auto *server = static_cast<HttpServer *>(self);
    auto *pending = static_cast<Connection *>(*state);
    if (!pending) {
        pending = new Connection;
        *state = pending;
        const char *declared = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                           MHD_HTTP_HEADER_CONTENT_LENGTH);
        // A declared length over the limit is refused before the body is read, as control falls
        // through to the refusal below. A body of exactly the limit is taken.
        if (declared && std::strtoll(declared, nullptr, 10) > server->m_limits.requestBytes)
            pending->refused = true;
        else
            return MHD_YES;
    }
    // Counted here too, as a chunked body declares no length: with a limit of 1000 and 900 held, a
    // piece of 200 is refused. Setting the size to 0 reports the piece as used up; the answer
    // waits for the final call.
    if (*uploadSize > 0) {
        if (pending->body.size() + qsizetype(*uploadSize) > server->m_limits.requestBytes)
            pending->refused = true;
        else
            pending->body.append(upload, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    if (pending->refused) {
        static const char text[] = "The request is larger than this server takes.\n";
        MHD_Response *response = MHD_create_response_from_buffer(
            sizeof text - 1, const_cast<char *>(text), MHD_RESPMEM_PERSISTENT);
        // The rest of the body may still be on its way, so the connection is not kept for another
        // request.
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued =
            MHD_queue_response(connection, MHD_HTTP_CONTENT_TOO_LARGE, response);
        MHD_destroy_response(response);
        return queued;
    }
    HttpRequest request;
    request.method = method;
    request.path = url;
    request.body = std::move(pending->body);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect, &request.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectQuery, &request.query);
    if (const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        request.peer = QHostAddress(info->client_addr);

    HttpResponse answer = server->m_handler ? server->m_handler(request)
                                            : HttpResponse::text(404, "text/plain", "Not found\n");
    MHD_Response *response = nullptr;
    if (answer.stream) {
        auto stream = std::make_shared<Stream>();
        stream->server = server;
        stream->number = server->m_nextStream++;
        stream->connection = connection;
        server->m_streams.insert(stream->number, stream);
        // The response owns this second reference, so the Stream outlives its entry in m_streams
        // until the free callback runs.
        auto *held = new std::shared_ptr<Stream>(stream);
        response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 4096,
            [](void *cls, uint64_t, char *buffer, size_t most) -> ssize_t {
                Stream &s = **static_cast<std::shared_ptr<Stream> *>(cls);
                // Tested before the empty case below: a finished stream with nothing pending must
                // end, as a suspended one would wait for a send() that never comes.
                if (!s.server || (s.finished && s.pending.isEmpty()))
                    return s.broken ? MHD_CONTENT_READER_END_WITH_ERROR
                                    : MHD_CONTENT_READER_END_OF_STREAM;
                if (s.pending.isEmpty()) {
                    // Nothing to send: out of the daemon's poll until send() has some.
                    s.suspended = true;
                    MHD_suspend_connection(s.connection);
                    return 0;
                }
                const size_t n = std::min(most, size_t(s.pending.size()));
                std::memcpy(buffer, s.pending.constData(), n);
                s.pending.remove(0, qsizetype(n));
                return ssize_t(n);
            },
            held,
            [](void *cls) {
                auto *s = static_cast<std::shared_ptr<Stream> *>(cls);
                // Runs when the daemon lets go of the response, whether it was sent whole or the
                // client left. The entry is removed before the signal, so a slot that calls send()
                // finds no stream.
                if (HttpServer *owner = (*s)->server; owner && owner->m_running) {
                    const quint64 number = (*s)->number;
                    owner->m_streams.remove(number);
                    emit owner->streamClosed(number);
                }
                delete s;
            });
        // The stream is already in m_streams, so a slot may call send() at once; the bytes gather
        // in `pending` until the daemon first asks for them.
        emit server->streamOpened(stream->number, request);
    } else if (answer.produce) {
        struct Producer {
            std::function<bool(QByteArray *)> produce;
            QByteArray left;
            qsizetype at = 0;
        };
        auto *producer = new Producer{std::move(answer.produce), {}, 0};
        response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 64 << 10,
            [](void *cls, uint64_t, char *buffer, size_t most) -> ssize_t {
                auto *p = static_cast<Producer *>(cls);
                // Asks for more only when the last piece is used up, and again if a call gave no
                // bytes, since 0 would not mean the end. Bytes left by a call that returns false
                // are not sent, so the last piece must come with true. A piece of 100000 bytes
                // with room for 60000 goes out as 60000 and 40000.
                while (p->at >= p->left.size()) {
                    p->left.clear();
                    p->at = 0;
                    if (!p->produce(&p->left))
                        return MHD_CONTENT_READER_END_OF_STREAM;
                }
                const size_t n = std::min(most, size_t(p->left.size() - p->at));
                std::memcpy(buffer, p->left.constData() + p->at, n);
                p->at += qsizetype(n);
                return ssize_t(n);
            },
            producer, [](void *cls) { delete static_cast<Producer *>(cls); });
    } else {
        // Copied, because `answer` is gone when this function returns while the daemon may still
        // be sending.
        response = MHD_create_response_from_buffer(size_t(answer.body.size()), answer.body.data(),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.constData());
    for (const auto &[name, value] : std::as_const(answer.headers))
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
    // Gives up only this function's reference; the queued response keeps its own until it is sent.
    MHD_destroy_response(response);
    return queued;
}

// Called at the end of a request however it ended, so the Connection made in answer() is freed for
// aborted ones too.
void HttpServer::completed(void *, MHD_Connection *, void **state, int)
{
    delete static_cast<Connection *>(*state);
    *state = nullptr;
}
