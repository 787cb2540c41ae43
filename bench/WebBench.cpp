// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-webbench: measures tc8018-web on loopback over a year's run (3.15 million rows)
// and prints one table: start-up, the overview's and the run page's first byte and full
// load, a /metrics scrape, a new row to a following page, 50 pages following at once
// (processor and memory of the server), and requests a second on the overview against a
// static file served by the same server.
#include "Measurements.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kYearRows = 3153600; // a year at "10 second"

QString fmt(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QByteArray row(qint64 i)
{
    static const QDate first(2026, 1, 1);
    const qint64 minute = i / 6;
    const QDate day = first.addDays(minute / 1440);
    char line[96];
    const int n = std::snprintf(
        line, sizeof line, "%02d/%02d/%04d,%02lld:%02lld,%+07.1f,%+07.1f,,%+07.4f,,,,\r\n",
        day.month(), day.day(), day.year(), (minute / 60) % 24, minute % 60,
        800.0 + double(i % 500) / 10, 25.0 + double(i % 70) / 10, double(i % 9000) / 10000);
    return QByteArray(line, n);
}

bool writeYear(const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write("Start,year run\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
              ",,Type K,Type K,Not Used,+/- 1V,Not Used,Not Used,Not Used,Not Used\r\n");
    QByteArray block;
    for (qint64 i = 0; i < kYearRows; ++i) {
        block += row(i);
        if (block.size() > (1 << 20)) {
            out.write(block);
            block.clear();
        }
    }
    out.write(block);
    return out.error() == QFileDevice::NoError;
}

// One request over a connection of its own: the milliseconds to its first byte and to its
// last, and its status.
struct Timed {
    double firstByteMs = -1;
    double fullMs = -1;
    int status = 0;
    QByteArray body;
};

Timed request(quint16 port, const QByteArray &path)
{
    Timed timed;
    const auto start = Clock::now();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return timed;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable()) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(30000))
            break;
        if (timed.firstByteMs < 0)
            timed.firstByteMs = msSince(start);
        all += socket.readAll();
    }
    timed.fullMs = msSince(start);
    timed.status = all.mid(9, 3).toInt();
    timed.body = all.mid(all.indexOf("\r\n\r\n") + 4);
    return timed;
}

// Processor seconds and resident KiB of another process, from /proc.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong())
           / double(sysconf(_SC_CLK_TCK));
}

qint64 residentKiBOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Requests a second over `seconds`, one connection after another.
double requestsPerSecond(quint16 port, const QByteArray &path, double seconds)
{
    const auto start = Clock::now();
    int done = 0;
    while (msSince(start) < seconds * 1000) {
        if (request(port, path).status == 200)
            ++done;
    }
    return done / (msSince(start) / 1000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"web", "The tc8018-web program.", "path"});
    parser.addOption({"work", "A folder for the generated files.", "path"});
    parser.addOption({"followers", "Pages following at once.", "n", "50"});
    parser.process(app);
    const QString work = parser.value("work");
    const QString data = work + QStringLiteral("/web-year.txt");
    std::vector<Figure> figures;
    if (!QFile::exists(data) && !writeYear(data)) {
        std::fprintf(stderr, "tc8018-webbench: cannot write %s\n", qPrintable(data));
        return 1;
    }

    // Start-up: the scan of the file and the read of its last run, until the port is told.
    QProcess web;
    web.setProcessChannelMode(QProcess::SeparateChannels);
    const auto started = Clock::now();
    web.start(parser.value("web"),
              {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), data});
    quint16 port = 0;
    QByteArray told;
    web.setReadChannel(QProcess::StandardError);
    while (port == 0 && web.waitForReadyRead(60000)) {
        told += web.readAllStandardError();
        const qsizetype at = told.indexOf("serving on port ");
        if (at >= 0 && told.indexOf('\n', at) > at)
            port = quint16(told.mid(at + 16, told.indexOf('\n', at) - at - 16).toUInt());
    }
    if (port == 0) {
        std::fprintf(stderr, "tc8018-webbench: tc8018-web did not start: %s\n", told.constData());
        return 1;
    }
    const double startMs = msSince(started);
    figures.push_back({"Start-up on a year's run (3.15 million rows): scan and read of the run",
                       fmt(startMs, 0) + " ms", "-", true});

    // First byte and full load, medians of 9.
    const auto pageFigures = [&](const char *what, const QByteArray &path,
                                 const QList<QByteArray> &more) {
        std::vector<double> first, full;
        for (int i = 0; i < 9; ++i) {
            const auto start = Clock::now();
            const Timed page = request(port, path);
            // Each load at a width of its own: its chart is drawn, not one drawn before.
            for (QByteArray part : more)
                request(port, part.replace("w=1240", "w=" + QByteArray::number(1240 + i)));
            first.push_back(page.firstByteMs);
            full.push_back(msSince(start));
        }
        const double f = median(first), l = median(full);
        figures.push_back(
            {QString::fromLatin1(what) + ": first byte", fmt(f) + " ms", "<= 1000 ms", f <= 1000});
        figures.push_back(
            {QString::fromLatin1(what) + ": full load", fmt(l) + " ms", "<= 1000 ms", l <= 1000});
    };
    pageFigures("Overview", "/", {"/static/style.css", "/static/web.js"});
    pageFigures("Run page of the year's run, its chart drawn", "/file/web-year",
                {"/static/style.css", "/static/web.js",
                 "/file/web-year/geometry?run=1&w=1240&h=480",
                 "/file/web-year/chart.png?run=1&w=1240&h=480"});

    std::vector<double> scrapes;
    for (int i = 0; i < 21; ++i)
        scrapes.push_back(request(port, "/metrics").fullMs);
    const double scrape = median(scrapes);
    figures.push_back({"A /metrics scrape", fmt(scrape, 2) + " ms", "<= 10 ms", scrape <= 10});

    // Requests a second, the overview against a static file of the same server, in turn.
    std::vector<double> ratios;
    double overviewRate = 0, staticRate = 0;
    for (int pair = 0; pair < 7; ++pair) {
        const double a = requestsPerSecond(port, "/", 0.5);
        const double b = requestsPerSecond(port, "/static/style.css", 0.5);
        ratios.push_back(a / b);
        overviewRate += a / 7;
        staticRate += b / 7;
    }
    figures.push_back(
        {"Requests a second on the overview, against the static style sheet (median of 7 pairs)",
         QStringLiteral("%1 against %2: %3 (%4 to %5)")
             .arg(fmt(overviewRate, 0), fmt(staticRate, 0), fmt(median(ratios), 2),
                  fmt(*std::min_element(ratios.begin(), ratios.end()), 2),
                  fmt(*std::max_element(ratios.begin(), ratios.end()), 2)),
         "-", true});

    // Pages following: each an event stream; a row appended every second, and each page
    // fetching its chart again on the event, as the script does.
    const int followers = parser.value("followers").toInt();
    QFile append(data);
    if (!append.open(QIODevice::Append))
        return 1;
    // The first row appended grows the run's columns past what the read left room for, as
    // in the window: before the pages are counted.
    append.write(row(kYearRows - 1));
    append.flush();
    QThread::msleep(1500);
    const qint64 idleKiB = residentKiBOf(web.processId());
    std::vector<std::unique_ptr<QTcpSocket>> streams;
    for (int i = 0; i < followers; ++i) {
        streams.push_back(std::make_unique<QTcpSocket>());
        streams.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
        streams.back()->waitForConnected(5000);
        streams.back()->write(
            "GET /file/web-year/events?run=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        streams.back()->waitForReadyRead(5000);
        streams.back()->readAll();
    }
    std::vector<double> newRow;
    const double cpuBefore = cpuSecondsOf(web.processId());
    const auto followStart = Clock::now();
    constexpr int kRows = 20;
    for (int r = 0; r < kRows; ++r) {
        const auto written = Clock::now();
        append.write(row(kYearRows + r));
        append.flush();
        // Every page hears of the row, then draws its chart again.
        for (auto &stream : streams) {
            QByteArray seen;
            while (!seen.contains("event: rows") && stream->waitForReadyRead(5000))
                seen += stream->readAll();
        }
        newRow.push_back(msSince(written));
        for (int i = 0; i < followers; ++i)
            request(port, "/file/web-year/chart.png?run=1&w=1240&h=480");
        QThread::msleep(1000);
    }
    const double seconds = msSince(followStart) / 1000;
    const double cpu = cpuSecondsOf(web.processId()) - cpuBefore;
    const qint64 followKiB = residentKiBOf(web.processId());
    const double newRowMs = median(newRow);
    figures.push_back(
        {QStringLiteral("A new row to %1 following pages' event streams (median of %2; the "
                        "server hears of it within the follower's look)")
             .arg(followers)
             .arg(kRows),
         fmt(newRowMs, 0) + " ms", "<= 1000 ms", newRowMs <= 1000});
    // At "10 second" an hour holds 360 rows; here a row a second, so scaled by rows.
    const double perHour = cpu / kRows * 360;
    figures.push_back(
        {QStringLiteral("Processor per hour at \"10 second\" with %1 pages following, each "
                        "fetching its chart on every row (%2 s for %3 rows over %4 s)")
             .arg(followers)
             .arg(fmt(cpu, 2))
             .arg(kRows)
             .arg(fmt(seconds, 0)),
         fmt(perHour, 1) + " s", "-", true});
    figures.push_back(
        {QStringLiteral(
             "Server memory with the year's run shown: idle, and with %1 pages following")
             .arg(followers),
         QStringLiteral("%1 MiB, %2 MiB (%3 KiB a page)")
             .arg(fmt(idleKiB / 1024.0), fmt(followKiB / 1024.0),
                  fmt(double(followKiB - idleKiB) / followers, 0)),
         "<= 1024 KiB a page", followKiB - idleKiB <= qint64(followers) * 1024});
    streams.clear();
    web.terminate();
    web.waitForFinished(10000);
    return printFigures("Web front end figure", figures) ? 0 : 1;
}
