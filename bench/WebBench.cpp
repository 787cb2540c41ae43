// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-webbench: measures tc8018-web on loopback over a year's run (3.15 million rows)
// and prints one table: start-up, the overview's and the run page's first byte and full
// load, a /metrics scrape, a new row to a following page, 50 pages following at once
// (processor and memory of the server), and requests a second on the overview against a
// static file served by the same server. The viewer's window is measured beside it on the
// same run, in a process of its own: opening the run, in turn with the server's start and
// run page, and following it at the same time as the 50 pages.
#include "ChartWidget.h"
#include "Measurements.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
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

// Processor seconds of all of another process's threads, to the nanosecond, from /proc.
double cpuOf(qint64 pid)
{
    double seconds = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            seconds += double(stat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    }
    return seconds;
}

// The resident memory of another process, KiB, from /proc.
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

// The page's chart as the script asks for it: the geometry, with the mark of the picture,
// and the picture only when the mark is not that of the one shown. True when it was fetched.
bool fetchChart(quint16 port, const QByteArray &query, QByteArray *shown)
{
    const Timed geometry = request(port, "/file/web-year/geometry?" + query);
    const qsizetype at = geometry.body.indexOf("\"picture\":\"");
    const QByteArray mark =
        at < 0 ? QByteArray()
               : geometry.body.mid(at + 11, geometry.body.indexOf('"', at + 11) - at - 11);
    if (!mark.isEmpty() && mark == *shown)
        return false;
    if (request(port, "/file/web-year/chart.png?" + query).status == 200)
        *shown = mark;
    return true;
}

// Starts tc8018-web on the file and waits for the port it serves on; 0 when it did not start.
quint16 startWeb(QProcess &web, const QString &program, const QString &data)
{
    web.setProcessChannelMode(QProcess::SeparateChannels);
    web.start(program, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), data});
    quint16 port = 0;
    QByteArray told;
    web.setReadChannel(QProcess::StandardError);
    while (port == 0 && web.waitForReadyRead(60000)) {
        told += web.readAllStandardError();
        const qsizetype at = told.indexOf("serving on port ");
        if (at >= 0 && told.indexOf('\n', at) > at)
            port = quint16(told.mid(at + 16, told.indexOf('\n', at) - at - 16).toUInt());
    }
    if (port == 0)
        std::fprintf(stderr, "tc8018-webbench: tc8018-web did not start: %s\n", told.constData());
    return port;
}

// The viewer's window in a process of this program's own: opens the file, and once the
// chart holds `rows` rows and is painted, says "shown" and goes on following the file.
int showWindow(const QString &path, qint64 rows)
{
    ViewerWindow window;
    window.resize(1280, 800);
    bool painted = false;
    QObject::connect(window.chartWidget(), &ChartWidget::painted, [&] { painted = true; });
    window.openFile(path);
    window.show();
    const auto start = Clock::now();
    while ((window.chartWidget()->chart().x.size() < rows || !painted)
           && Clock::now() - start < std::chrono::seconds(300)) {
        if (window.chartWidget()->chart().x.size() < rows)
            painted = false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (!painted)
        return 1;
    std::printf("shown\n");
    std::fflush(stdout);
    return QApplication::exec();
}

// Starts the window on the file, in a settings folder of its own, and waits until it is
// shown; false when it was not within the bound.
bool startWindow(QProcess &window, const QString &work, const QString &data, qint64 rows)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work + QStringLiteral("/window-settings"));
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--window"), data, QStringLiteral("--rows"), QString::number(rows)});
    QByteArray said;
    while (!said.contains("shown") && window.waitForReadyRead(300000))
        said += window.readAllStandardOutput();
    return said.contains("shown");
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QString ratioText(std::vector<double> ratios)
{
    return QStringLiteral("%1 (%2 to %3 over %4 pairs)")
        .arg(fmt(median(ratios), 2), fmt(*std::min_element(ratios.begin(), ratios.end()), 2),
             fmt(*std::max_element(ratios.begin(), ratios.end()), 2))
        .arg(ratios.size());
}

} // namespace

int main(int argc, char *argv[])
{
    const bool window = argc > 1 && qstrcmp(argv[1], "--window") == 0;
    std::unique_ptr<QCoreApplication> app = window ? std::make_unique<QApplication>(argc, argv)
                                                   : std::make_unique<QCoreApplication>(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"web", "The tc8018-web program.", "path"});
    parser.addOption({"work", "A folder for the generated files.", "path"});
    parser.addOption({"followers", "Pages following at once.", "n", "50"});
    parser.addOption({"pairs", "Pairs of the server and the window, in turn.", "n", "7"});
    parser.addOption({"window", "(inside) The window on this file.", "path"});
    parser.addOption({"rows", "(inside) The rows the window waits for.", "n"});
    parser.process(*app);
    if (window)
        return showWindow(parser.value("window"), parser.value("rows").toLongLong());
    const QString work = parser.value("work");
    const QString data = work + QStringLiteral("/web-year.txt");
    const int pairs = std::max(1, parser.value("pairs").toInt());
    std::vector<Figure> figures;
    if (!QFile::exists(data) && !writeYear(data)) {
        std::fprintf(stderr, "tc8018-webbench: cannot write %s\n", qPrintable(data));
        return 1;
    }

    // Opening the year's run, in turn: the server from its start to a run page fully
    // loaded (the page, its style and script, the chart's geometry and picture), and the
    // window from its start to the whole run painted.
    std::vector<double> webOpens, windowOpens, openRatios;
    for (int pair = 0; pair < pairs; ++pair) {
        QProcess web;
        const auto started = Clock::now();
        const quint16 opened = startWeb(web, parser.value("web"), data);
        if (opened == 0)
            return 1;
        bool loaded = request(opened, "/file/web-year").status == 200;
        for (const QByteArray &part :
             {QByteArray("/static/style.css"), QByteArray("/static/web.js"),
              QByteArray("/file/web-year/geometry?run=1&w=1240&h=480"),
              QByteArray("/file/web-year/chart.png?run=1&w=1240&h=480")})
            loaded = request(opened, part).status == 200 && loaded;
        webOpens.push_back(msSince(started));
        stop(web);
        QProcess shown;
        const auto windowStarted = Clock::now();
        const bool painted = startWindow(shown, work, data, kYearRows);
        windowOpens.push_back(msSince(windowStarted));
        stop(shown);
        if (!loaded || !painted) {
            std::fprintf(stderr, "tc8018-webbench: the %s did not show the year's run\n",
                         loaded ? "window" : "server");
            return 1;
        }
        openRatios.push_back(webOpens.back() / windowOpens.back());
    }
    figures.push_back(
        {QStringLiteral("A year's run opened, from the program's start: tc8018-web to a run page "
                        "fully loaded / the window to the whole run painted, in turn (%1 ms / "
                        "%2 ms)")
             .arg(fmt(median(webOpens), 0), fmt(median(windowOpens), 0)),
         ratioText(openRatios), "<= 1.1", median(openRatios) <= 1.1});

    // Start-up: the scan of the file and the read of its last run, until the port is told.
    QProcess web;
    const auto started = Clock::now();
    const quint16 port = startWeb(web, parser.value("web"), data);
    if (port == 0)
        return 1;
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
    // fetching what the script fetches on the event. The window follows the same run at
    // the same time, in a process of its own.
    const int followers = parser.value("followers").toInt();
    QFile append(data);
    if (!append.open(QIODevice::Append))
        return 1;
    // The first row appended grows the run's columns past what the read left room for, as
    // in the window: before the pages are counted.
    append.write(row(kYearRows - 1));
    append.flush();
    QProcess follower;
    if (!startWindow(follower, work, data, kYearRows + 1)) {
        std::fprintf(stderr, "tc8018-webbench: the window did not show the year's run\n");
        return 1;
    }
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
    // Rows in windows of six, a minute at "10 second": the server's processor and the
    // window's over the same window of rows, side by side.
    constexpr int kRowsPerPicture = 6;
    const int rows = kRowsPerPicture * pairs;
    std::vector<double> followRatios;
    double webCpu = 0, windowCpu = 0;
    const auto followStart = Clock::now();
    std::vector<QByteArray> alarmMarks(followers), pictures(followers);
    int alarmFetches = 0, pictureFetches = 0;
    double webBefore = cpuOf(web.processId()), windowBefore = cpuOf(follower.processId());
    for (int r = 0; r < rows; ++r) {
        const auto written = Clock::now();
        append.write(row(kYearRows + r));
        append.flush();
        // Every page hears of the row, with the mark of the run's alarm list.
        std::vector<QByteArray> marks;
        for (auto &stream : streams) {
            QByteArray seen;
            while (!seen.contains("event: rows") && stream->waitForReadyRead(5000))
                seen += stream->readAll();
            const qsizetype at = seen.indexOf("\"alarms\":\"");
            marks.push_back(at < 0 ? QByteArray()
                                   : seen.mid(at + 10, seen.indexOf('"', at + 10) - at - 10));
        }
        newRow.push_back(msSince(written));
        // As the script does: the alarm list when its mark changed; the chart again once
        // the rows move it by a pixel, or a minute after the last (a pixel of a year is 7
        // hours), which at "10 second" is every sixth row, and its picture only when it
        // is not the one shown.
        for (int i = 0; i < followers; ++i) {
            if (marks[i].isEmpty() || marks[i] != alarmMarks[i]) {
                alarmMarks[i] = marks[i];
                ++alarmFetches;
                request(port, "/file/web-year/alarms?run=1");
            }
            if (r % kRowsPerPicture == 0 && fetchChart(port, "run=1&w=1240&h=480", &pictures[i]))
                ++pictureFetches;
        }
        QThread::msleep(1000);
        if (r % kRowsPerPicture == kRowsPerPicture - 1) {
            const double webNow = cpuOf(web.processId()), windowNow = cpuOf(follower.processId());
            webCpu += webNow - webBefore;
            windowCpu += windowNow - windowBefore;
            followRatios.push_back((webNow - webBefore) / (windowNow - windowBefore));
            webBefore = webNow;
            windowBefore = windowNow;
        }
    }
    const double seconds = msSince(followStart) / 1000;
    const qint64 followKiB = residentKiBOf(web.processId());
    const qint64 windowKiB = residentKiBOf(follower.processId());
    stop(follower);
    const double newRowMs = median(newRow);
    figures.push_back(
        {QStringLiteral("A new row to %1 following pages' event streams (median of %2; the "
                        "server hears of it within the follower's look)")
             .arg(followers)
             .arg(rows),
         fmt(newRowMs, 0) + " ms", "<= 1000 ms", newRowMs <= 1000});
    // At "10 second" an hour holds 360 rows; here a row a second, so scaled by rows.
    const double perHour = webCpu / rows * 360, windowPerHour = windowCpu / rows * 360;
    figures.push_back(
        {QStringLiteral("Processor per hour at \"10 second\" with %1 pages following, each "
                        "fetching its chart's geometry once a minute, its picture when it "
                        "changed (%2 times) and its alarm list when it changed (%3 times); %4 s "
                        "for %5 rows over %6 s")
             .arg(followers)
             .arg(pictureFetches)
             .arg(alarmFetches)
             .arg(fmt(webCpu, 2))
             .arg(rows)
             .arg(fmt(seconds, 0)),
         fmt(perHour, 1) + " s", "-", true});
    figures.push_back(
        {QStringLiteral("The same / the window following the same run at the same time, per "
                        "minute of rows (%1 s / %2 s an hour)")
             .arg(fmt(perHour, 1), fmt(windowPerHour, 1)),
         ratioText(followRatios), "<= 3", median(followRatios) <= 3});
    figures.push_back(
        {QStringLiteral(
             "Server memory with the year's run shown: idle, and with %1 pages following")
             .arg(followers),
         QStringLiteral("%1 MiB, %2 MiB (%3 KiB a page)")
             .arg(fmt(idleKiB / 1024.0), fmt(followKiB / 1024.0),
                  fmt(double(followKiB - idleKiB) / followers, 0)),
         "<= 1024 KiB a page", followKiB - idleKiB <= qint64(followers) * 1024});
    figures.push_back(
        {QStringLiteral("Server memory with %1 pages following / the window following the same "
                        "run, and 1 MiB a page")
             .arg(followers),
         QStringLiteral("%1 MiB / %2 MiB").arg(fmt(followKiB / 1024.0), fmt(windowKiB / 1024.0)),
         QStringLiteral("<= %1 MiB").arg(fmt(windowKiB / 1024.0 + followers)),
         followKiB <= windowKiB + qint64(followers) * 1024});
    streams.clear();
    stop(web);
    return printFigures("Web front end figure", figures) ? 0 : 1;
}
