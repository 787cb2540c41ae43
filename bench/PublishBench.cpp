// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-publishbench: measures tc8018-publish against a broker of its own on loopback and
// prints one table: a week's backlog against mosquitto_pub on the same payloads, the
// processor while following one row per 10 s, and memory while the broker is down.
#include "Measurements.h"
#include "PublishRows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

using PublishRows::fmt;
using PublishRows::kWeekRows;
using PublishRows::rows;
using PublishRows::waitFor;

// Runs one publisher through three stages against a local broker and judges it by what a
// subscriber receives. First it sends the week's backlog, and the payloads received are saved as
// input for mosquitto_pub; then it follows a growing file; last, its memory is read while the
// broker is down. Between the first two stages, short-lived publishers and mosquitto_pub are timed
// in turn. The stages share the subscriber's row counter, which is set to zero before each count,
// and the data file, which only grows after the timed pairs are over.
constexpr qint64 kDayRows = 8640;

// Creates the file when it is missing, so the same call writes the heading and the later rows. The
// file is closed on return, which makes the new bytes visible to the publisher.
bool append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// User and system processor time of the process since it started, or -1 when its stat file cannot
// be opened.
double childCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // fields are counted from after the last one. The state is then index 0, and user and system
    // time are 11 and 12, in clock ticks: 250 and 50 ticks at 100 per second make 3 s.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
           / double(sysconf(_SC_CLK_TCK));
}

double childResidentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// The broker, and a subscriber that counts the rows it receives and keeps them.
class Loopback {
public:
    explicit Loopback(const QString &folder)
        : m_folder(folder)
    {
        // Listening on port 0 gets a free port from the system. The probe is closed when the
        // constructor ends, and the number is kept so that a restarted broker comes back at the
        // same address.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        QFile config(folder + "/mosquitto.conf");
        config.open(QIODevice::WriteOnly);
        // A limit of 0 lets mosquitto queue without bound, so a burst of rows is not cut short for
        // a slow subscriber. Started as root, mosquitto would switch to an unprivileged user
        // unless told otherwise.
        config.write("listener " + QByteArray::number(m_port)
                     + " 127.0.0.1\nallow_anonymous true\n"
                       "max_queued_messages 0\n"
                     + (::geteuid() == 0 ? "user root\n" : ""));
    }
    ~Loopback()
    {
        // Both children are killed and waited for, the subscriber first, so that neither outlives
        // the benchmark.
        for (QProcess *p : {&m_subscriber, &m_broker}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    bool startBroker()
    {
        m_broker.setStandardErrorFile(m_folder + "/broker.log", QIODevice::Append);
        m_broker.start("mosquitto", {"-c", m_folder + "/mosquitto.conf"});
        // A started process may not be listening yet, so the broker counts as up only once a
        // message has been published to it. This also serves the restart after stopBroker().
        return m_broker.waitForStarted(5000)
               && waitFor(
                   [&] {
                       return QProcess::execute("mosquitto_pub",
                                                {"-p", port(), "-t", "bench/probe", "-m", "-"})
                              == 0;
                   },
                   10000);
    }
    void stopBroker()
    {
        m_broker.terminate();
        m_broker.waitForFinished(10000);
    }
    bool startSubscriber()
    {
        QObject::connect(&m_subscriber, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_subscriber.readAllStandardOutput();
            qsizetype lf;
            // Output arrives in arbitrary pieces, so only whole lines are taken and the rest stays
            // in the buffer for the next read. A line that does not look like a row is taken as a
            // probe and shows that the subscription works.
            while ((lf = m_buffer.indexOf('\n')) >= 0) {
                if (m_buffer.startsWith('{') || m_buffer.startsWith("tc8018")) {
                    ++m_rows;
                    // The newline is kept as well, since mosquitto_pub -l later sends one message
                    // for each line.
                    if (m_keep)
                        m_kept += m_buffer.left(lf + 1);
                } else {
                    m_probed = true;
                }
                m_buffer.remove(0, lf + 1);
            }
        });
        // The plus sign matches one topic level, so this single subscription also counts the rows
        // that mosquitto_pub sends to bench/pub/row.
        m_subscriber.start("mosquitto_sub",
                           {"-p", port(), "-q", "1", "-t", "bench/+/row", "-t", "bench/probe"});
        return m_subscriber.waitForStarted(5000)
               && waitFor(
                   [&] {
                       // Messages published before the subscription is in place are not delivered,
                       // so the probe is repeated until one comes through. Without this the first
                       // rows could be missed.
                       QProcess::execute("mosquitto_pub",
                                         {"-p", port(), "-t", "bench/probe", "-m", "probe"});
                       return m_probed;
                   },
                   10000);
    }
    QString port() const { return QString::number(m_port); }
    qint64 m_rows = 0;
    bool m_keep = false;
    QByteArray m_kept;

private:
    QString m_folder;
    int m_port = 0;
    QProcess m_broker;
    QProcess m_subscriber;
    QByteArray m_buffer;
    bool m_probed = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"publish", "The tc8018-publish program.", "path"});
    parser.addOption({"work", "A folder for the generated files.", "path"});
    parser.addOption({"minute-ms", "How long to follow the file.", "ms", "60000"});
    parser.addOption({"viewer-cpu-per-hour", "The viewer's processor per hour of following.", "s"});
    parser.process(app);
    const QString work = parser.value("work").isEmpty() ? QDir::tempPath() : parser.value("work");
    QTemporaryDir folder(work + "/publishbench-XXXXXX");
    const QString data = folder.filePath("8018.txt");
    const QByteArray head =
        "Start,a week\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
        ",,Type K,Type J,Not Used,+/- 1V,Not Used,Not Used,Not Used,Not Used\r\n";
    std::vector<Figure> figures;
    auto failed = [&](const QString &what) { figures.push_back({what, "failed", "-", false}); };

    Loopback mqtt(folder.path());
    // The order matters: the data must exist before a publisher opens it, and the subscriber needs
    // a running broker.
    if (!append(data, head + rows(0, kWeekRows)) || !mqtt.startBroker()
        || !mqtt.startSubscriber()) {
        failed("Start the broker and the subscriber (see " + folder.filePath("broker.log") + ")");
    } else {
        // The week's backlog, then the same payloads from a file through mosquitto_pub.
        QProcess publisher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", folder.filePath("state"));
        publisher.setProcessEnvironment(environment);
        publisher.setProcessChannelMode(QProcess::ForwardedChannels);
        mqtt.m_keep = true;
        auto started = Clock::now();
        publisher.start(parser.value("publish"),
                        {"--port", mqtt.port(), "--prefix", "bench", "--id", "publish", data});
        // The time runs until the subscriber has the rows, not merely until the publisher has sent
        // them. This publisher is left running for the later stages.
        const bool published = waitFor([&] { return mqtt.m_rows >= kWeekRows; }, 300000);
        const double ours = std::chrono::duration<double>(Clock::now() - started).count();
        mqtt.m_keep = false;
        const QString payloads = folder.filePath("payloads.txt");
        {
            // The block closes the file before mosquitto_pub reads it, and the copy in memory is
            // dropped once written.
            QFile file(payloads);
            file.open(QIODevice::WriteOnly);
            file.write(mqtt.m_kept);
            mqtt.m_kept.clear();
        }
        // Reset before mosquitto_pub starts; otherwise the count of the first run would end the
        // next wait at once.
        mqtt.m_rows = 0;
        QProcess pub;
        pub.setStandardInputFile(payloads);
        started = Clock::now();
        pub.start("mosquitto_pub", {"-p", mqtt.port(), "-q", "1", "-t", "bench/pub/row", "-l"});
        const bool theirs = waitFor([&] { return mqtt.m_rows >= kWeekRows; }, 300000);
        const double peer = std::chrono::duration<double>(Clock::now() - started).count();
        pub.waitForFinished(10000);
        // A week received in 6 s, for example, gives 10,080 rows/s.
        const double rate = double(kWeekRows) / ours;
        figures.push_back({"A week's backlog (60,480 rows) published and received on loopback",
                           QString("%1 rows/s (%2 s)").arg(fmt(rate, 0), fmt(ours)),
                           ">= 5,000 rows/s", published && rate >= 5000});
        figures.push_back({"The same / mosquitto_pub -q 1 -l on the same payloads, once",
                           QString("%1 s / %2 s = %3").arg(fmt(ours), fmt(peer), fmt(ours / peer)),
                           "(reference)", published && theirs});
        // In turn, A B A B: a fresh publisher with a state of its own against mosquitto_pub.
        int pair = 0;
        const PairedRatio pairs = interleavedPairs(
            [&] {
                mqtt.m_rows = 0;
                QProcess fresh;
                QProcessEnvironment freshEnvironment = environment;
                // The counter gives each publisher an unused state folder and an id of its own,
                // such as state-1 and pair1, so each one sends the whole week again.
                freshEnvironment.insert("XDG_STATE_HOME",
                                        folder.filePath(QStringLiteral("state-%1").arg(++pair)));
                fresh.setProcessEnvironment(freshEnvironment);
                const auto began = Clock::now();
                fresh.start(parser.value("publish"), {"--port", mqtt.port(), "--prefix", "bench",
                                                      "--id", QStringLiteral("pair%1").arg(pair),
                                                      data});
                const bool done = waitFor([&] { return mqtt.m_rows >= kWeekRows; }, 300000);
                const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
                // The publisher goes on following the file and has to be stopped, outside the
                // measured time. The mosquitto_pub below ends by itself at the end of its input.
                fresh.terminate();
                fresh.waitForFinished(10000);
                return done ? seconds : -1.0;
            },
            [&] {
                mqtt.m_rows = 0;
                QProcess again;
                again.setStandardInputFile(payloads);
                const auto began = Clock::now();
                again.start("mosquitto_pub",
                            {"-p", mqtt.port(), "-q", "1", "-t", "bench/pub/row", "-l"});
                const bool done = waitFor([&] { return mqtt.m_rows >= kWeekRows; }, 300000);
                const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
                again.waitForFinished(10000);
                return done ? seconds : -1.0;
            });
        // With no pair the median is 0, which would meet the limit, hence the test of ok().
        figures.push_back({"A week's backlog: tc8018-publish from a fresh state / mosquitto_pub "
                           "-q 1 -l on the same payloads, run in turn (A B A B)",
                           pairs.text(), "<= 2", pairs.ok() && pairs.median <= 2});

        // Following: one row every 10 s.
        mqtt.m_rows = 0;
        const int minuteMs = parser.value("minute-ms").toInt();
        // One row for each full 10 s, but at least three: 60000 ms gives 6 rows, 5000 ms still
        // gives 3.
        const int followed = std::max(3, minuteMs / 10000);
        const qint64 pid = publisher.processId();
        const double cpuBefore = childCpuSeconds(pid);
        started = Clock::now();
        bool allArrived = true;
        for (int i = 0; i < followed; ++i) {
            append(data, rows(kWeekRows + i, 1));
            // The wait stands left of the && so that it runs for each row, even after an earlier
            // one was late.
            allArrived = waitFor([&] { return mqtt.m_rows > i; }, 5000) && allArrived;
            // Each deadline is counted from the common start, so delays do not add up: the third
            // row's turn ends 30 s after it.
            const auto next = started + std::chrono::milliseconds(10000 * (i + 1));
            waitFor([&] { return Clock::now() >= next; }, 11000);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // Scales the processor time used to one hour: 0.03 s over 60 s becomes 1.8 s.
        const double cpuPerHour = (childCpuSeconds(pid) - cpuBefore) / seconds * 3600;
        // A missing option reads as 0, which selects the fixed limit of 3.26 s below.
        const double viewer = parser.value("viewer-cpu-per-hour").toDouble();
        figures.push_back(
            {QString("Processor per hour while following one row per 10 s (%1 rows)").arg(followed),
             fmt(cpuPerHour) + " s",
             viewer > 0 ? QString("<= %1 s (the viewer's follow, measured above)").arg(fmt(viewer))
                        : QString("<= 3.26 s (the viewer's follow in the README)"),
             allArrived && cpuPerHour <= (viewer > 0 ? viewer : 3.26)});

        // The broker down while a day of rows is written: the file holds them, not memory.
        mqtt.stopBroker();
        // A condition that stays false makes this a plain pause. It gives the publisher time to
        // notice the lost connection before its memory is first read.
        waitFor([] { return false; }, 2000);
        const double before = childResidentMiB(pid);
        for (int piece = 0; piece < 10; ++piece) {
            // The day is written in ten pieces of 864 rows. Their numbering goes on after the rows
            // followed above, so with 6 of those the third piece starts 1,734 rows after the week.
            append(data, rows(kWeekRows + followed + piece * kDayRows / 10, kDayRows / 10));
            waitFor([] { return false; }, 1000);
        }
        waitFor([] { return false; }, 5000);
        const double after = childResidentMiB(pid);
        // The memory is read before the broker returns, so the figure shows the state with the
        // connection still down.
        const bool back = mqtt.startBroker();
        // A failed reading is -1, and two of them would look like no growth, so the first has to
        // be positive. The broker must have come back as well.
        figures.push_back({"Resident memory while the broker is down and a day of rows (8,640) is "
                           "written: after / before",
                           QString("%1 MiB / %2 MiB, growth %3 MiB")
                               .arg(fmt(after, 1), fmt(before, 1), fmt(after - before, 2)),
                           "growth <= 1 MiB", back && before > 0 && after - before <= 1});
        publisher.terminate();
        publisher.waitForFinished(10000);
    }

    return printFigures("Publisher figure", figures) ? 0 : 1;
}
