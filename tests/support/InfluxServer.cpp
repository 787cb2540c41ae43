// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "InfluxServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// Runs a private influxd for a test and talks to it over HTTP on the loopback address. The
// constructor picks two ports and sends the server's output to one log file; start() writes the
// configuration, launches the process and polls it through post() until a statement succeeds.
// query() is built on post() too. Lines from configureHttp() reach the server only through the
// next start(), and the data outlives a stop() because the temporary folder lives as long as the
// object.
int freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? int(server.serverPort()) : 0;
}

constexpr int kAnswerMs = 20000;
constexpr int kStartMs = 60000;

} // namespace

InfluxServer::InfluxServer()
    : m_httpPort(freePort())
    , m_rpcPort(freePort())
{
    // Both streams append to one file, so neither cuts off the other's output and a restart keeps
    // what the earlier run said.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("influxd.log")),
                                    QIODevice::Append);
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("influxd.log")),
                                   QIODevice::Append);
}

InfluxServer::~InfluxServer()
{
    stop();
}

bool InfluxServer::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("influxd")).isEmpty();
}

void InfluxServer::configureHttp(const QByteArray &line)
{
    m_httpLines += "  " + line + '\n';
}

void InfluxServer::writeConfig()
{
    const QByteArray dir = m_dir.path().toUtf8();
    QFile file(m_dir.filePath(QStringLiteral("influxdb.conf")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The collected lines go between the [http] keys and the [monitor] heading; anywhere later
    // they would belong to another section.
    file.write("bind-address = \"127.0.0.1:" + QByteArray::number(m_rpcPort)
               + "\"\nreporting-disabled = true\n[meta]\n  dir = \"" + dir
               + "/meta\"\n[data]\n  dir = \"" + dir + "/data\"\n  wal-dir = \"" + dir
               + "/wal\"\n  query-log-enabled = false\n[http]\n  bind-address = \"127.0.0.1:"
               + QByteArray::number(m_httpPort) + "\"\n  log-enabled = false\n" + m_httpLines
               + "[monitor]\n  store-enabled = false\n");
}

bool InfluxServer::start(QString *error)
{
    writeConfig();
    m_process.start(QStringLiteral("influxd"),
                    {QStringLiteral("-config"), m_dir.filePath(QStringLiteral("influxdb.conf"))});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("influxd does not start: %1").arg(m_process.errorString());
        return false;
    }
    QDeadlineTimer up(kStartMs);
    int status = 0;
    while (!up.hasExpired() && m_process.state() == QProcess::Running) {
        // The statement is also the readiness probe: while nothing listens yet, post() gives
        // status 0 and the loop goes on. On success the database "plant" exists, and creating it
        // again after a restart is no error.
        post(QStringLiteral("/query"), "q=CREATE DATABASE plant", &status);
        if (status == 200)
            return true;
        // Serves as the pause between probes, yet returns early if influxd exits; the state is
        // then no longer Running and the loop ends before the deadline.
        m_process.waitForFinished(200); // still starting
    }
    *error = QStringLiteral("influxd does not answer on port %1: %2")
                 .arg(m_httpPort)
                 .arg(QString::fromUtf8(log().right(2000)));
    return false;
}

void InfluxServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(20000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

QString InfluxServer::writeUrl(const QString &database) const
{
    return QStringLiteral("http://127.0.0.1:%1/write?db=%2").arg(m_httpPort).arg(database);
}

QByteArray InfluxServer::post(const QString &path, const QByteArray &body, int *status)
{
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Without this limit a server that accepts the request and stays silent would keep the event
    // loop below running for good.
    request.setTransferTimeout(kAnswerMs);
    std::unique_ptr<QNetworkReply> reply(m_http.post(request, body));
    // A reply that has already finished would not emit finished() again, so waiting for it would
    // never end.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->readAll();
}

QJsonArray InfluxServer::query(const QString &database, const QString &statement)
{
    int status = 0;
    // The body is form data, where a bare '&' or '+' in the statement would be read as a separator
    // or a space.
    const QByteArray answer = post(QStringLiteral("/query?db=") + database,
                                   "q=" + QUrl::toPercentEncoding(statement), &status);
    // Each missing step yields an undefined value instead of failing, so an error answer, text
    // that is not JSON and a result without rows all end as an empty array.
    return QJsonDocument::fromJson(answer)[QLatin1String("results")][0][QLatin1String("series")][0]
                                          [QLatin1String("values")]
                                              .toArray();
}

QByteArray InfluxServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("influxd.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
