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
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// Records the publisher's request bodies once, then uses them as the workload for curl. The first
// publisher run goes to a small HTTP server inside this process, and each body becomes a file
// named in a curl configuration template. After that influxd is started, and in each pair the
// publisher and then curl write the same week into a new database of their own. The publisher's
// time ends when InfluxDB's own counter has risen by this many lines, curl's when curl exits. The
// capture must come first, since without it curl has nothing to post.
constexpr qint64 kWeekLines = 3 * kWeekRows; // a line for each channel in use

// Answers as InfluxDB's /ping and /write do, 204 with nothing, and keeps each body written:
// the publisher's own batches, to post again with curl.
class CaptureServer {
public:
    // Port 0 lets the system pick a free port, so writeUrl() is meaningful only after this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString writeUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/write?db=capture").arg(m_server.serverPort());
    }
    CaptureServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Each connection has a buffer of its own, shared with the handler below and freed
                // with it, because a request may arrive over several reads.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // One read can complete several requests or none, so the loop goes on until
                    // the buffer holds no whole request. With the blank line at index 100 and a
                    // length of 50, the request is whole at 154 bytes and its body starts at 104.
                    for (;;) {
                        const qsizetype head = buffer->indexOf("\r\n\r\n");
                        if (head < 0)
                            return;
                        // A request that names no length is taken to have no body. The names are
                        // compared in lower case because HTTP header names are not case-sensitive,
                        // and 15 is the length of "content-length:".
                        qsizetype length = 0;
                        for (const QByteArray &line : buffer->left(head).split('\n'))
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        if (buffer->size() < head + 4 + length)
                            return;
                        // Only POST bodies are kept, in the order their requests became whole;
                        // other requests, such as a ping, are just answered.
                        if (buffer->startsWith("POST"))
                            bodies << buffer->mid(head + 4, length);
                        // The answered request is removed so that the next one starts at index 0
                        // again.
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

// The points InfluxDB has written since it started, as its HTTP service counts them.
qint64 pointsWritten(InfluxServer &influx)
{
    // Column names and values are parallel arrays, so the position of the name gives the position
    // of the count. An answer without that column, such as an error or something that is not JSON,
    // gives empty columns and so -1.
    int status = 0;
    const QJsonObject series =
        QJsonDocument::fromJson(influx.post(QStringLiteral("/query"), "q=SHOW STATS FOR 'httpd'",
                                            &status))[QLatin1String("results")][0]
                                                     [QLatin1String("series")][0]
                                                         .toObject();
    const QJsonArray columns = series[QLatin1String("columns")].toArray();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].toString() == QLatin1String("pointsWrittenOK"))
            return qint64(series[QLatin1String("values")][0][i].toDouble());
    return -1;
}

// Whether the publisher's state in `state` says that every byte of `data` is written.
bool savedToTheEnd(const QString &state, const QString &data)
{
    // Looks for the size as compact JSON text, with no space after the colon: a data file of 4096
    // bytes needs "offset":4096. While the state folder does not exist yet its listing is empty,
    // so polling early simply gives false.
    const QByteArray end = "\"offset\":" + QByteArray::number(QFileInfo(data).size());
    const QDir folder(state + QStringLiteral("/tc8018"));
    for (const QString &name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(end))
            return true;
    }
    return false;
}

// The publisher on the file with a state of its own, until `done`; the seconds that took,
// or a negative number when it did not get there.
double publishAll(const QString &program, const QString &url, const QString &data,
                  const QString &state, const std::function<bool()> &done)
{
    QProcess publisher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A state folder not used before makes the publisher begin at the start of the file instead of
    // resuming where an earlier run stopped.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    publisher.setProcessEnvironment(environment);
    publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clock starts before the process does, so the program's start-up counts here as it does
    // for curl.
    const auto started = Clock::now();
    publisher.start(program, {QStringLiteral("--influx-url"), url, QStringLiteral("--id"),
                              QStringLiteral("bench"), QStringLiteral("--timezone"),
                              QStringLiteral("UTC"), data});
    // The wait also ends when the process exits, so a program that cannot start does not use up
    // the 5 minutes. The publisher is expected to be still running once the data is written; one
    // that has ended by itself counts as failed.
    const bool written =
        waitFor([&] { return done() || publisher.state() == QProcess::NotRunning; }, 300000)
        && publisher.state() == QProcess::Running;
    // Taken before terminate(), so the time for shutting down is left out.
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    publisher.terminate();
    publisher.waitForFinished(10000);
    return written ? seconds : -1;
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
    // The row added here does not pass, so this prints the figures gathered so far and gives exit
    // code 1.
    auto failed = [&](const QString &what) {
        figures.push_back({what, "failed", "-", false});
        return printFigures("Publisher into InfluxDB figure", figures) ? 0 : 1;
    };
    {
        // The block closes the file, and so flushes it, before the publisher reads it. Vin0, Vin1
        // and Vin3 are the channels in use, which is where the factor 3 of kWeekLines comes from.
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
    const QString captureState = folder.filePath("state-capture");
    // There is no InfluxDB to count lines in this run, so the publisher's own saved state tells
    // when it is done. The capture server answers from this thread's event loop, which runs while
    // publishAll waits.
    if (!capture.listen()
        || publishAll(program, capture.writeUrl(), data, captureState,
                      [&] { return savedToTheEnd(captureState, data); })
               < 0)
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
        // Fresh databases for each side, such as a0 and b0, mean that neither writes over points
        // already there; InfluxDB replaces a point that has the same series and time.
        const QString ours = QStringLiteral("a%1").arg(pair);
        const QString theirs = QStringLiteral("b%1").arg(pair);
        for (const QString &database : {ours, theirs})
            influx.post(QStringLiteral("/query"), "q=CREATE DATABASE " + database.toUtf8(), &status);
        // The counter covers all databases and keeps growing from pair to pair, so only its rise
        // counts. If it stands at 362,880 here, the wait ends at 544,320.
        const qint64 before = pointsWritten(influx);
        const double publisher =
            publishAll(program, influx.writeUrl(ours), data,
                       folder.filePath(QStringLiteral("state-%1").arg(pair)),
                       [&] { return pointsWritten(influx) >= before + kWeekLines; });
        if (publisher < 0)
            return failed("Publish the week into InfluxDB");
        // The file is written anew for each pair because the database is part of the URL. The
        // replacement is case-sensitive and so leaves the url key itself alone.
        const QString curlConfig = folder.filePath("curl.conf");
        QFile file(curlConfig);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QString(config).replace(QStringLiteral("URL"), influx.writeUrl(theirs)).toUtf8())
                   < 0)
            return failed("Write the curl configuration");
        // Closing flushes the text to disk before curl opens the file.
        file.close();
        const auto started = Clock::now();
        // Blocks until curl exits. A curl that cannot be started gives a negative code, which is
        // caught below like a failed transfer.
        const int curl = QProcess::execute(QStringLiteral("curl"),
                                           {QStringLiteral("-sS"), QStringLiteral("--fail"),
                                            QStringLiteral("-K"), curlConfig});
        const double peer = std::chrono::duration<double>(Clock::now() - started).count();
        if (curl != 0)
            return failed(QStringLiteral("Post the batches with curl (exit %1)").arg(curl));
        rates.push_back(double(kWeekRows) / publisher);
        // Above 1 the publisher was the slower one: 6 s against 4 s gives 1.5.
        ratios.push_back(publisher / peer);
    }
    const double rate = median(rates);
    figures.push_back({QStringLiteral("A week's backlog (60,480 rows, 181,440 lines) written into "
                                      "InfluxDB 1.6 on loopback, until InfluxDB counts every "
                                      "line written (median of %1)")
                           .arg(pairs),
                       QStringLiteral("%1 rows/s (%2 to %3)")
                           .arg(fmt(rate, 0), fmt(*std::min_element(rates.begin(), rates.end()), 0),
                                fmt(*std::max_element(rates.begin(), rates.end()), 0)),
                       QStringLiteral(">= 5,000 rows/s"), rate >= 5000});
    // This row is marked as passed whatever its ratio, so once all pairs have run only the rate
    // decides the exit code.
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
