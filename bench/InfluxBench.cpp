// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-influxbench: measures tc8018-publish writing a week's backlog into an influxd of its
// own on loopback, against curl --data-binary posting the same batches of the same lines, in
// turn (A B A B ...), and prints one table: the publisher's rows a second and the ratio of
// the two times, as medians with their range.
#include "InfluxServer.h"
#include "Measurements.h"
#include "PublishRows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using PublishRows::fmt;
using PublishRows::kWeekRows;
using PublishRows::waitFor;

// Answers as InfluxDB's /ping and /write do, 204 with nothing, and keeps each body written:
// the publisher's own batches, to post again with curl.
class CaptureServer {
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString writeUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/write?db=capture").arg(m_server.serverPort());
    }
    CaptureServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    for (;;) {
                        const qsizetype head = buffer->indexOf("\r\n\r\n");
                        if (head < 0)
                            return;
                        qsizetype length = 0;
                        for (const QByteArray &line : buffer->left(head).split('\n'))
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        if (buffer->size() < head + 4 + length)
                            return;
                        if (buffer->startsWith("POST"))
                            bodies << buffer->mid(head + 4, length);
                        buffer->remove(0, head + 4 + length);
                        socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QList<QByteArray> bodies;

private:
    QTcpServer m_server;
};

// The publisher on the file with a state of its own, until it says it caught up; the
// seconds that took, or a negative number when it did not.
double publishAll(const QString &program, const QString &url, const QString &data,
                  const QString &state)
{
    QProcess publisher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    publisher.setProcessEnvironment(environment);
    QByteArray told;
    const auto started = Clock::now();
    publisher.start(program, {QStringLiteral("--influx-url"), url, QStringLiteral("--id"),
                              QStringLiteral("bench"), QStringLiteral("--timezone"),
                              QStringLiteral("UTC"), data});
    const bool caughtUp = waitFor(
        [&] {
            told += publisher.readAllStandardError();
            return told.contains("caught up") || publisher.state() == QProcess::NotRunning;
        },
        300000);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    publisher.terminate();
    publisher.waitForFinished(10000);
    if (!caughtUp || !told.contains("caught up")) {
        std::fprintf(stderr, "tc8018-influxbench: the publisher did not catch up: %s\n",
                     told.constData());
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"publish", "The tc8018-publish program.", "path"});
    parser.addOption({"work", "A folder for the generated files.", "path"});
    parser.addOption({"pairs", "How many turns of the publisher and curl.", "n", "7"});
    parser.process(app);
    const QString work = parser.value("work").isEmpty() ? QDir::tempPath() : parser.value("work");
    QTemporaryDir folder(work + "/influxbench-XXXXXX");
    const QString data = folder.filePath("8018.txt");
    const QString program = parser.value("publish");
    std::vector<Figure> figures;
    auto failed = [&](const QString &what) {
        figures.push_back({what, "failed", "-", false});
        return printFigures("Publisher into InfluxDB figure", figures) ? 0 : 1;
    };
    {
        QFile file(data);
        if (!file.open(QIODevice::WriteOnly)
            || file.write("Start,a week\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                          ",,Type K,Type J,Not Used,+/- 1V,Not Used,Not Used,Not Used,Not Used\r\n"
                          + PublishRows::rows(0, kWeekRows))
                   < 0)
            return failed("Write the week's data file in " + folder.path());
    }

    // The publisher's batches, as it sends them.
    CaptureServer capture;
    if (!capture.listen()
        || publishAll(program, capture.writeUrl(), data, folder.filePath("state-capture")) < 0)
        return failed("Capture the publisher's batches");
    QString config;
    for (int i = 0; i < capture.bodies.size(); ++i) {
        const QString batch = folder.filePath(QStringLiteral("batch-%1").arg(i));
        QFile file(batch);
        if (!file.open(QIODevice::WriteOnly) || file.write(capture.bodies[i]) < 0)
            return failed("Write the batches in " + folder.path());
        // As the publisher sent it, gzip and all.
        config += QStringLiteral("%1url = \"URL\"\nheader = \"Content-Encoding: gzip\"\n"
                                 "data-binary = \"@%2\"\noutput = \"/dev/null\"\n")
                      .arg(i == 0 ? QString() : QStringLiteral("next\n"), batch);
    }

    InfluxServer influx;
    QString error;
    if (!influx.start(&error))
        return failed("Start influxd: " + error);
    std::vector<double> rates;
    std::vector<double> ratios;
    const int pairs = parser.value("pairs").toInt();
    for (int pair = 0; pair < pairs; ++pair) {
        int status = 0;
        const QString ours = QStringLiteral("a%1").arg(pair);
        const QString theirs = QStringLiteral("b%1").arg(pair);
        for (const QString &database : {ours, theirs})
            influx.post(QStringLiteral("/query"), "q=CREATE DATABASE " + database.toUtf8(), &status);
        const double publisher = publishAll(program, influx.writeUrl(ours), data,
                                            folder.filePath(QStringLiteral("state-%1").arg(pair)));
        if (publisher < 0)
            return failed("Publish the week into InfluxDB");
        const QString curlConfig = folder.filePath("curl.conf");
        QFile file(curlConfig);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QString(config).replace(QStringLiteral("URL"), influx.writeUrl(theirs)).toUtf8())
                   < 0)
            return failed("Write the curl configuration");
        file.close();
        const auto started = Clock::now();
        const int curl = QProcess::execute(QStringLiteral("curl"),
                                           {QStringLiteral("-sS"), QStringLiteral("--fail"),
                                            QStringLiteral("-K"), curlConfig});
        const double peer = std::chrono::duration<double>(Clock::now() - started).count();
        if (curl != 0)
            return failed(QStringLiteral("Post the batches with curl (exit %1)").arg(curl));
        rates.push_back(double(kWeekRows) / publisher);
        ratios.push_back(publisher / peer);
    }
    const double rate = median(rates);
    figures.push_back({QStringLiteral("A week's backlog (60,480 rows, 181,440 lines) written into "
                                      "InfluxDB 1.6 on loopback, until the publisher says it "
                                      "caught up (median of %1)")
                           .arg(pairs),
                       QStringLiteral("%1 rows/s (%2 to %3)")
                           .arg(fmt(rate, 0), fmt(*std::min_element(rates.begin(), rates.end()), 0),
                                fmt(*std::max_element(rates.begin(), rates.end()), 0)),
                       QStringLiteral(">= 5,000 rows/s"), rate >= 5000});
    figures.push_back({QStringLiteral("The same / curl --data-binary of the same %1 batches, in "
                                      "turn in this run (median of the pairs' ratios)")
                           .arg(capture.bodies.size()),
                       QStringLiteral("%1 (%2 to %3)")
                           .arg(fmt(median(ratios)),
                                fmt(*std::min_element(ratios.begin(), ratios.end())),
                                fmt(*std::max_element(ratios.begin(), ratios.end()))),
                       QStringLiteral("none: the floor, for comparison"), true});
    return printFigures("Publisher into InfluxDB figure", figures) ? 0 : 1;
}
