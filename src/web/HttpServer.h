// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

struct MHD_Daemon;
struct MHD_Connection;

// One request as the server hands it on: the method, the path without its query, the
// query's fields, the headers (names in lower case) and the body.
struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QMap<QString, QString> query;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    // The value of one cookie, empty when the request has none of that name.
    QByteArray cookie(const QByteArray &name) const;
};

// An answer: a status, a body and headers; or, for server-sent events, a stream that
// stays open and takes what send() is given.
struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // A body written by `write` a block at a time (a large download), instead of `body`:
    // `write(block)` returns false once there is no more.
    std::function<bool(QByteArray *block)> produce;
    // Server-sent events: the stream's number, for HttpServer::send() and close().
    bool stream = false;

    static HttpResponse text(int status, const QByteArray &contentType, QByteArray body);
};

// An HTTP (or, with a certificate and key, HTTPS) server on libmicrohttpd, run from the
// Qt event loop: the daemon polls its sockets through one epoll descriptor that a socket
// notifier watches, and a timer stands for the daemon's own timeouts, so that every
// request is answered on the loop's thread and the pages read the logs without locks.
class HttpServer : public QObject {
    Q_OBJECT
public:
    struct Limits {
        unsigned connections = 256; // at once, over all addresses
        unsigned connectionsPerAddress = 64;
        qsizetype requestBytes = 16 << 10; // a request's headers and body together
        unsigned idleSeconds = 30;         // a connection that sends nothing is closed
    };
    struct Tls {
        QByteArray certificate; // PEM
        QByteArray key;         // PEM
    };
    using Handler = std::function<HttpResponse(const HttpRequest &request)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on address:port (port 0: a free one); false with the reason.
    bool listen(const QHostAddress &address, quint16 port, const Limits &limits, const Tls *tls,
                QString *error);
    void stop();
    quint16 port() const { return m_port; }
    bool tls() const { return m_tls; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Streams: what a handler answered with stream = true gets a number, told by
    // streamOpened() while the handler's response goes out; send() queues bytes on it, and
    // with `last` the response ends after them (an answer made off the loop's thread).
    void send(quint64 stream, const QByteArray &bytes, bool last = false);
    // Ends the stream as broken off, once what was sent before is out: without the end that
    // a whole response has, so that a browser marks the download failed.
    void breakOff(quint64 stream);
    int openStreams() const { return int(m_streams.size()); }

signals:
    // A stream was opened for this request.
    void streamOpened(quint64 stream, const HttpRequest &request);
    void streamClosed(quint64 stream);

private:
    struct Stream;
    struct Connection;
    static int answer(void *self, MHD_Connection *connection, const char *url, const char *method,
                      const char *version, const char *upload, size_t *uploadSize, void **state);
    static void completed(void *self, MHD_Connection *connection, void **state, int how);
    void run();
    void arm();

    MHD_Daemon *m_daemon = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timer;
    Handler m_handler;
    Limits m_limits;
    QByteArray m_certificate;
    QByteArray m_key;
    quint16 m_port = 0;
    bool m_tls = false;
    bool m_running = false;
    quint64 m_nextStream = 1;
    QMap<quint64, std::shared_ptr<Stream>> m_streams;
};
