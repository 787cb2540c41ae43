// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-bench: measures the logger's timing, cost and memory and prints one table.
// Each figure can be run alone with --figure NAME; the table says how.
#include "EventLatencyProbe.h"
#include "FakeWindow.h"
#include "LoggerRig.h"
#include "Measurements.h"
#include "RecoveryFigures.h"
#include "ScanLengths.h"
#include "SlowDisk.h"
#include "core/SamplingRates.h"
#include "core/ScanTimers.h"
#include "log/LogFiles.h"
#include "module/ModuleCommands.h"
#include "module/SystemSerialPort.h"
#include "platform/PlatformMapping.h"
#include "platform/SystemTimeSource.h"
#include "record/RecordSettings.h"
#include "record/Recorder.h"
#include "ui/Form8018.h"
#include "ui/Form8018Layout.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString g_self;
QString g_sim;
QString g_record;
QString g_workDir;
int g_minuteMs = 60000;

QString fmt(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals);
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds, checking every `poll` ms; false on timeout.
bool runEventLoopUntil(const std::function<bool()> &done, int timeoutMs, int poll = 100)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        runEventLoopFor(poll);
    }
    return true;
}

// Starts tc8018-sim and waits, at most 2 s, for the link to its device.
bool startSimulator(QProcess &sim, const QString &link, const QStringList &arguments)
{
    sim.start(g_sim, QStringList{"--link", link} + arguments);
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        QThread::msleep(20);
    return QFileInfo::exists(link);
}

QString simulatorMissing()
{
    return QStringLiteral("%1 did not make its device link within 2 s").arg(g_sim);
}

// Starts this program with `arguments` as a rig, under `wrapper` (nice or chrt and their
// arguments) when one is given.
void startWrapped(QProcess &rig, const QStringList &wrapper, const QStringList &arguments)
{
    if (wrapper.isEmpty())
        rig.start(g_self, arguments);
    else
        rig.start(wrapper.front(), wrapper.mid(1) + QStringList{g_self} + arguments);
}

// The figures a rig printed, one "name value" a line, from the file they went to.
std::map<QByteArray, double> rigFigures(const QString &path)
{
    std::map<QByteArray, double> got;
    QFile figures(path);
    if (figures.open(QIODevice::ReadOnly))
        for (const QByteArray &line : figures.readAll().split('\n'))
            if (const qsizetype space = line.indexOf(' '); space > 0)
                got[line.left(space)] = line.mid(space + 1).toDouble();
    return got;
}

// The floor of timer lateness on this machine: the scan's 25 one-shot timers, bare, in a
// process of its own, of the same kind as the scan's (one timerfd, the short scheduler
// slice) and armed on the same intervals in the same order, with nothing else to do:
// `rows` scans at "10 second", then its lateness as the recorder's rig prints it.
int timerFloorRig(int rows)
{
    auto owned = std::make_unique<MeasuringTimeSource>(std::make_unique<SystemTimeSource>());
    MeasuringTimeSource *timers = owned.get();
    std::vector<std::unique_ptr<OneShotTimer>> chain;
    std::vector<std::chrono::milliseconds> intervals;
    for (int c = 0; c < kChannelCount; ++c)
        for (const std::chrono::milliseconds interval :
             {ScanTimers::kConfigureDelay, ScanTimers::kRequestDelay, ScanTimers::kCollectDelay})
            intervals.push_back(interval);
    intervals.push_back(std::chrono::milliseconds(kTenSecondDelayMs));
    for (const std::chrono::milliseconds interval : intervals) {
        chain.push_back(timers->createTimer());
        chain.back()->setInterval(interval);
    }
    int scans = 0;
    for (size_t i = 0; i < chain.size(); ++i)
        chain[i]->setHandler([&, i] {
            if (i + 1 < chain.size())
                chain[i + 1]->start();
            else if (++scans < rows)
                chain.front()->start();
            else
                QCoreApplication::quit();
        });
    QTimer::singleShot(0, [&] { chain.front()->start(); });
    QCoreApplication::exec();
    std::vector<double> lateness;
    for (const auto &tick : timers->ticks)
        lateness.push_back(tick.lateMs);
    std::printf("ticks %zu\np50 %.6f\np99 %.6f\n", lateness.size(), median(lateness),
                percentile(lateness, 99));
    return 0;
}

// Runs the timer floor's rig over `rows` scans, its figures in `dir`: what it printed,
// none when it failed.
std::map<QByteArray, double> runTimerFloor(const QString &dir, int rows,
                                           const QStringList &wrapper = {})
{
    QDir().mkpath(dir);
    QProcess rig;
    // Its figures go to a file, as the recorder's rig's.
    rig.setStandardOutputFile(dir + "/floor-figures.txt");
    startWrapped(rig, wrapper, {"--timer-floor", "--rows", QString::number(rows)});
    if (!rig.waitForFinished(rows * int(kTenSecondPeriodMs) + 60000)
        || rig.exitStatus() != QProcess::NormalExit || rig.exitCode() != 0)
        return {};
    return rigFigures(dir + "/floor-figures.txt");
}

// The scan's 99th percentile of lateness judged against the floor's measured under the same
// load in the same run, with the absolute 2 ms kept as a reference.
std::vector<Figure> latenessAgainstFloor(const QString &where, const QString &who, double p99,
                                         const std::map<QByteArray, double> &floor,
                                         const QString &figure)
{
    if (!floor.count("p99"))
        return {{where + "the timer floor", "its rig failed", "", false, figure}};
    const double bound = 1.2 * floor.at("p99") + 0.5;
    return {{QStringLiteral("%1%2 timer lateness, 99th percentile / the floor's (%3 ms) under "
                            "the same load")
                 .arg(where, who, fmt(floor.at("p99"), 3)),
             QStringLiteral("%1 ms").arg(fmt(p99, 3)),
             QStringLiteral("<= 1.2 x floor + 0.5 ms = %1 ms").arg(fmt(bound, 3)), p99 <= bound,
             figure},
            {QStringLiteral("%1%2 timer lateness, 99th percentile, against 2 ms").arg(where, who),
             QStringLiteral("%1 ms").arg(fmt(p99, 3)), "(reference: 2 ms)", true, figure}};
}

// The floor's own lateness under a load, as a row of the table.
std::vector<Figure> floorRows(const QString &where, const std::map<QByteArray, double> &floor,
                              const QString &figure)
{
    if (!floor.count("p99"))
        return {};
    QString what = QStringLiteral("%1the timer floor (the scan's 25 timers bare, in a process "
                                  "of their own): lateness median over %2 ticks, 99th percentile")
                       .arg(where)
                       .arg(floor.at("ticks"));
    what[0] = what[0].toUpper();
    return {{what,
             QStringLiteral("%1 ms, %2 ms").arg(fmt(floor.at("p50"), 3), fmt(floor.at("p99"), 3)),
             "(the floor)", true, figure}};
}

// Processor per call of `tick`, run from a bare Qt timer every 100 ms for 5 s.
double costPerTick(const std::function<void(int)> &tick)
{
    QTimer timer;
    timer.setInterval(100);
    int n = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { tick(n++); });
    const double before = processCpuSeconds();
    timer.start();
    runEventLoopFor(5000);
    timer.stop();
    return (processCpuSeconds() - before) / std::max(n, 1);
}

constexpr double kScansPerHour = 3600000.0 / double(kTenSecondPeriodMs);

// What this machine charges for the least the logger must do in a scan at "10 second":
// 25 timer ticks and 10 updates of a label's text (9 of the status, 1 for the readings).
// Measured once a run, before the scan it is the yardstick for.
struct Floor {
    double tickSeconds = 0;
    double updateSeconds = 0;
    double perHour = 0;
};

const Floor &floorOfThisRun()
{
    static const Floor floor = [] {
        QMainWindow window;
        auto *inside = new QWidget(&window);
        window.setCentralWidget(inside);
        inside->setFixedSize(695, 178);
        auto *label = new QLabel(inside);
        label->setGeometry(312, 56, 105, 25);
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        window.show();
        runEventLoopFor(500);
        Floor f;
        f.tickSeconds = costPerTick([](int) {});
        f.updateSeconds = costPerTick([&](int n) {
                              label->setText(QStringLiteral("Sampling Vin %1").arg(n % kChannelCount));
                          })
                          - f.tickSeconds;
        f.perHour = (25 * f.tickSeconds + 10 * f.updateSeconds) * kScansPerHour;
        return f;
    }();
    return floor;
}

// The real window on the real timers and serial port, against tc8018-sim in its own
// process, all eight channels on "Type K", its log files in `dir`.
struct ScanRig {
    ScanRig(const QString &dir, const QStringList &simArguments)
    {
        const QString link = dir + "/com1";
        if (!startSimulator(sim, link, simArguments))
            return;
        auto owned = std::make_unique<MeasuringTimeSource>(std::make_unique<SystemTimeSource>());
        timers = owned.get();
        form = std::make_unique<Form8018>(
            std::make_unique<SystemSerialPort>(QMap<int, QString>{{1, link}}), std::move(owned),
            Logger::Paths{dir + "/derider/data/8018.txt", dir + "/derider/backup/8018.bak"});
        form->show();
        for (int c = 0; c < kChannelCount; ++c)
            form->findChild<QComboBox *>(QStringLiteral("Combo1(%1)").arg(c))
                ->setCurrentText("Type K");
        runEventLoopFor(1000); // the window's first paint is start-up, not logging
    }
    ~ScanRig()
    {
        form.reset();
        sim.kill();
        sim.waitForFinished();
    }

    // Presses Start and runs the event loop until `count` rows are shown: when each was.
    std::vector<Clock::time_point> startAndRunRows(int count)
    {
        std::vector<Clock::time_point> rows;
        QEventLoop loop;
        timers->onTick = [&](const MeasuringTimeSource::Tick &tick) {
            if (tick.timer == MeasuringTimeSource::kTimerUser) {
                rows.push_back(tick.at);
                if (int(rows.size()) == count)
                    QTimer::singleShot(0, &loop, &QEventLoop::quit);
            }
        };
        form->findChild<QPushButton *>("Command1")->click();
        loop.exec(); // no polling while the timers are measured
        timers->onTick = nullptr;
        return rows;
    }
    std::vector<double> lateness() const
    {
        std::vector<double> lateness;
        for (const auto &tick : timers->ticks)
            lateness.push_back(tick.lateMs);
        return lateness;
    }

    QProcess sim;
    MeasuringTimeSource *timers = nullptr;
    std::unique_ptr<Form8018> form;
};

// How much longer than one at "10 second" each period between two rows was.
std::vector<double> rowPeriodExcessMs(const std::vector<Clock::time_point> &rows)
{
    std::vector<double> excess;
    for (size_t i = 1; i < rows.size(); ++i)
        excess.push_back(std::chrono::duration<double, std::milli>(rows[i] - rows[i - 1]).count()
                         - double(kTenSecondPeriodMs));
    return excess;
}

double worstOf(const std::vector<double> &values)
{
    return values.empty() ? 1e9 : *std::max_element(values.begin(), values.end());
}

// The window's processor per hour of logging and its peak resident memory, measured by the
// scan's figures for the recorder's figures beside them.
struct WindowCost {
    double cpuPerHour = 0;
    qint64 peakKiB = 0;
};
WindowCost g_window;

// The timer floor measured on the quiet machine, beside the window and the recorder.
std::map<QByteArray, double> g_quietFloor;

// The real window, timers and serial port against tc8018-sim in its own process, which
// hangs up during the seventh scan: lateness, row period, processor and memory while
// healthy, then the processor in the minute after the hang-up.
std::vector<Figure> scanFigures()
{
    const Floor &floor = floorOfThisRun();
    QTemporaryDir dir(g_workDir + "/scan-XXXXXX");
    const int healthyRows = std::max(3, g_minuteMs / int(kTenSecondPeriodMs));
    ScanRig rig(dir.path(), {"--hang-up-after", QString::number(kChannelCount * (healthyRows + 1))});
    if (!rig.form)
        return {{"The scan", simulatorMissing(), "", false, "scan"}};
    Form8018 &form = *rig.form;

    const Clock::time_point started = Clock::now();
    const double cpuStarted = processCpuSeconds();
    const std::vector<Clock::time_point> rows = rig.startAndRunRows(healthyRows);
    const double healthyCpu = processCpuSeconds() - cpuStarted;
    const double healthyMs =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const qint64 peakKiB = residentKiB("VmHWM:");
    const std::vector<double> lateness = rig.lateness();
    QProcess &sim = rig.sim;

    const bool hungUp = runEventLoopUntil(
        [&] {
            const auto *box = form.findChild<QMessageBox *>("problemBox");
            return box && box->isVisible();
        },
        30000, 20);
    const double cpuAtHangUp = processCpuSeconds();
    runEventLoopFor(g_minuteMs);
    const double afterHangUpCpu = processCpuSeconds() - cpuAtHangUp;
    sim.kill();
    sim.waitForFinished();

    QProcess bare;
    bare.start(g_self, {"--bare-window"});
    bare.waitForFinished(20000);
    const qint64 bareKiB = bare.readAllStandardOutput().trimmed().toLongLong();

    const std::vector<double> excess = rowPeriodExcessMs(rows);
    const double worstExcess = worstOf(excess);
    const double growth = excess.size() < 2 ? 0 : excess.back() - excess.front();
    const double cpuPerHour = healthyCpu / healthyMs * 3600000.0;
    const double overFloor = cpuPerHour / floor.perHour;
    const double healthyPerMinute = healthyCpu / healthyMs * g_minuteMs;
    const double ratio = bareKiB > 0 ? double(peakKiB) / double(bareKiB) : 1e9;
    const double p50 = median(lateness), p99 = percentile(lateness, 99);
    g_window = {cpuPerHour, peakKiB};
    QTemporaryDir floorDir(g_workDir + "/floor-XXXXXX");
    g_quietFloor = runTimerFloor(floorDir.path(), healthyRows);

    std::vector<Figure> figures = floorRows({}, g_quietFloor, "scan");
    const std::vector<Figure> against =
        latenessAgainstFloor({}, QStringLiteral("The window's"), p99, g_quietFloor, "scan");
    figures.insert(figures.end(), against.begin(), against.end());
    const std::vector<Figure> rest{
        {QStringLiteral("Timer lateness, median over %1 ticks (%2 scans at \"10 second\")")
             .arg(lateness.size())
             .arg(healthyRows),
         fmt(p50, 3) + " ms", "<= 0.5 ms", p50 <= 0.5, "scan"},
        {QStringLiteral("Row period less 8 x 1060 + 1500 ms, worst of %1").arg(excess.size()),
         fmt(worstExcess, 2) + " ms", "<= 15 ms", worstExcess <= 15, "scan"},
        {"Row period growth, last less first", fmt(growth, 2) + " ms", "<= 1 ms (no growth)",
         growth <= 1.0, "scan"},
        {"Processor per hour of logging / the floor measured in this run",
         QStringLiteral("%1 s / %2 s = %3")
             .arg(fmt(cpuPerHour, 2), fmt(floor.perHour, 2), fmt(overFloor, 2)),
         "<= 1.5", overFloor <= 1.5, "scan"},
        {"Peak resident memory during a run / bare window of the same size",
         QStringLiteral("%1 MiB / %2 MiB = %3")
             .arg(fmt(peakKiB / 1024.0, 1), fmt(bareKiB / 1024.0, 1), fmt(ratio, 3)),
         "<= 1.2", ratio <= 1.2, "scan"},
        {QStringLiteral("Processor in the %1 s after the module hangs up and its device vanishes "
                        "(one reopen attempt per channel step) / in a healthy %1 s")
             .arg(g_minuteMs / 1000),
         hungUp
             ? QStringLiteral("%1 s / %2 s").arg(fmt(afterHangUpCpu, 3), fmt(healthyPerMinute, 3))
             : QStringLiteral("the hang-up was never reported"),
         "no more", hungUp && afterHangUpCpu <= healthyPerMinute, "scan"},
    };
    figures.insert(figures.begin(), rest.front());
    figures.insert(figures.end(), rest.begin() + 1, rest.end());
    return figures;
}

// Writes the recorder's settings for all eight channels on "Type K" at "10 second" from
// the simulated module at `link`, its files in `dir`.
QString writeRecordSettings(const QString &dir, const QString &link)
{
    const QString path = dir + "/record.conf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray text = "port = " + QFile::encodeName(link) + "\nrate = 10 second\ntest = bench\n";
    for (int c = 0; c < kChannelCount; ++c)
        text += "vin" + QByteArray::number(c) + " = Type K\n";
    text += "data = " + QFile::encodeName(dir)
            + "/data/8018.txt\nbackup = " + QFile::encodeName(dir) + "/backup/8018.bak\n";
    file.write(text);
    return path;
}

// The recorder in a process of its own, the real core on the real timers and serial port
// against tc8018-sim: logs `rows` rows, then prints its timer lateness, row periods,
// processor and peak resident memory, one figure a line, and stops.
int recorderRig(const QString &dir, int rows)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const PlatformMapping mapping = PlatformMapping::fromEnvironment(environment);
    QString error;
    std::optional<RecordSettings> settings =
        RecordSettings::read(dir + "/record.conf", mapping, environment, &error);
    if (!settings) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    auto owned = std::make_unique<MeasuringTimeSource>(std::make_unique<SystemTimeSource>());
    MeasuringTimeSource *timers = owned.get();
    std::FILE *messages = std::fopen(QFile::encodeName(dir + "/messages.txt").constData(), "w");
    if (!messages)
        return 1;
    Recorder recorder(std::move(*settings), std::make_unique<SystemSerialPort>(mapping.devices()),
                      std::move(owned), environment, messages);
    std::vector<Clock::time_point> rowTimes;
    double cpuStarted = 0;
    Clock::time_point started;
    timers->onTick = [&](const MeasuringTimeSource::Tick &tick) {
        if (tick.timer != MeasuringTimeSource::kTimerUser || int(rowTimes.size()) >= rows)
            return;
        rowTimes.push_back(tick.at);
        if (int(rowTimes.size()) == rows)
            QTimer::singleShot(0, &recorder, [&] { recorder.stop(QStringLiteral("the bench")); });
    };
    QObject::connect(&recorder, &Recorder::finished,
                     [](int status) { QCoreApplication::exit(status); });
    QTimer::singleShot(0, [&] {
        started = Clock::now();
        cpuStarted = processCpuSeconds();
        recorder.start();
    });
    QCoreApplication::exec();
    const double cpu = processCpuSeconds() - cpuStarted;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    std::fclose(messages);
    if (int(rowTimes.size()) < rows)
        return 1;
    std::vector<double> lateness;
    for (const auto &tick : timers->ticks)
        lateness.push_back(tick.lateMs);
    const std::vector<double> excess = rowPeriodExcessMs(rowTimes);
    std::printf("ticks %zu\np50 %.6f\np99 %.6f\nexcess %.6f\ngrowth %.6f\ncpu-per-hour %.6f\n"
                "peak-kib %lld\n",
                lateness.size(), median(lateness), percentile(lateness, 99), worstOf(excess),
                excess.size() < 2 ? 0.0 : excess.back() - excess.front(), cpu / ms * 3600000.0,
                residentKiB("VmHWM:"));
    return 0;
}

// Runs the recorder's rig over `rows` rows against a simulated module of its own, its
// files in `dir`: the figures it printed, none when it failed.
std::map<QByteArray, double> runRecorderRig(const QString &dir, int rows,
                                            const QStringList &wrapper = {})
{
    std::map<QByteArray, double> got;
    QDir().mkpath(dir);
    const QString link = dir + "/com1";
    QProcess sim;
    if (!startSimulator(sim, link, {}))
        return got;
    writeRecordSettings(dir, link);
    QProcess rig;
    // Its figures go to a file: a pipe would wake the event loop being measured.
    rig.setStandardOutputFile(dir + "/figures.txt");
    startWrapped(rig, wrapper, {"--recorder-rig", dir, "--rows", QString::number(rows)});
    const bool done = rig.waitForFinished(rows * int(kTenSecondPeriodMs) + 60000);
    sim.kill();
    sim.waitForFinished();
    if (!done || rig.exitStatus() != QProcess::NormalExit || rig.exitCode() != 0)
        return got;
    return rigFigures(dir + "/figures.txt");
}

// Milliseconds from starting tc8018-record to its READY=1 on a notify socket of the
// bench's own, the start block then on the disk; a negative number when it never came.
double msToReady(const QString &dir)
{
    const QString link = dir + "/com1";
    QProcess sim;
    if (!startSimulator(sim, link, {}))
        return -1;
    const QString settings = writeRecordSettings(dir, link);
    const QByteArray socketPath = QFile::encodeName(dir + "/notify");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.constData());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    QProcess record;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(socketPath));
    record.setProcessEnvironment(environment);
    record.setStandardErrorFile(dir + "/record-messages.txt");
    QElapsedTimer elapsed;
    elapsed.start();
    record.start(g_record, {"--settings", settings});
    double ms = -1;
    while (ms < 0 && elapsed.elapsed() < 10000) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char state[256];
        const ssize_t n = ::recv(fd, state, sizeof state - 1, 0);
        if (n > 0 && QByteArray(state, int(n)).split('\n').contains("READY=1"))
            ms = double(elapsed.nsecsElapsed()) / 1e6;
    }
    ::close(fd);
    ::unlink(socketPath.constData());
    record.terminate();
    if (!record.waitForFinished(15000))
        record.kill();
    record.waitForFinished();
    sim.kill();
    sim.waitForFinished();
    return ms;
}

// The recorder beside the window of the scan's figures, measured in the same run against
// the same simulated module: timing as the window's, and at most its cost.
std::vector<Figure> recorderFigures()
{
    QTemporaryDir dir(g_workDir + "/record-XXXXXX");
    const int rows = std::max(3, g_minuteMs / int(kTenSecondPeriodMs));
    std::map<QByteArray, double> got = runRecorderRig(dir.path(), rows);
    if (!got.count("p99"))
        return {
            {"The recorder", "its rig failed: " + dir.filePath("messages.txt"), "", false, "scan"}};
    std::vector<double> ready;
    if (!g_record.isEmpty())
        for (int i = 0; i < 7; ++i) {
            QTemporaryDir once(g_workDir + "/record-ready-XXXXXX");
            ready.push_back(msToReady(once.path()));
        }
    const double readyMs = ready.empty() ? -1 : median(ready);
    const double cpuRatio = got["cpu-per-hour"] / g_window.cpuPerHour;
    const double memoryRatio = got["peak-kib"] / double(g_window.peakKiB);
    std::vector<Figure> figures =
        latenessAgainstFloor({}, QStringLiteral("Recorder:"), got["p99"], g_quietFloor, "scan");
    const std::vector<Figure> rest{
        {QStringLiteral("Recorder: timer lateness, median over %1 ticks").arg(got["ticks"]),
         fmt(got["p50"], 3) + " ms", "<= 0.5 ms", got["p50"] <= 0.5, "scan"},
        {QStringLiteral("Recorder: row period less 8 x 1060 + 1500 ms, worst of %1").arg(rows - 1),
         fmt(got["excess"], 2) + " ms", "<= 15 ms", got["excess"] <= 15, "scan"},
        {"Recorder: processor per hour of logging / the window's in this run",
         QStringLiteral("%1 s / %2 s = %3")
             .arg(fmt(got["cpu-per-hour"], 2), fmt(g_window.cpuPerHour, 2), fmt(cpuRatio, 2)),
         "<= 1", cpuRatio <= 1.0, "scan"},
        {"Recorder: peak resident memory / the window's in this run",
         QStringLiteral("%1 MiB / %2 MiB = %3")
             .arg(fmt(got["peak-kib"] / 1024.0, 1), fmt(g_window.peakKiB / 1024.0, 1),
                  fmt(memoryRatio, 3)),
         "<= 0.6", memoryRatio <= 0.6, "scan"},
        {"Recorder: tc8018-record started to READY=1 on its notify socket, the start block on "
         "disk (median of 7)",
         readyMs < 0 ? QStringLiteral("no READY=1 within 10 s") : fmt(readyMs, 1) + " ms",
         "<= 300 ms", readyMs >= 0 && readyMs <= 300, "scan"},
    };
    figures.insert(figures.begin() + 0, rest.begin(), rest.begin() + 1);
    figures.insert(figures.end(), rest.begin() + 1, rest.end());
    return figures;
}

// Another program filling the disk: writes `path` over and over, 1 GiB at a time in
// 8 MiB chunks, each synced, and prints how long each sync took, until it is killed.
int diskLoad(const QString &path)
{
    const QByteArray chunk(8 << 20, 'x');
    const QByteArray name = QFile::encodeName(path);
    std::printf("started\n");
    std::fflush(stdout);
    for (;;) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1;
        for (int i = 0; i < 128; ++i) {
            for (qint64 done = 0; done < chunk.size();) {
                const ssize_t n =
                    ::write(fd, chunk.constData() + done, size_t(chunk.size() - done));
                if (n <= 0)
                    return 1;
                done += n;
            }
            const Clock::time_point before = Clock::now();
            ::fdatasync(fd);
            std::printf("sync %.1f\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            std::fflush(stdout);
        }
        ::close(fd);
    }
}

// The bench's disk load in `dir`: another process writing and syncing big files on the file
// system that holds the log files, and `ddWriters` dd processes writing synced beside it,
// until it is stopped.
struct DiskLoad {
    DiskLoad(const QString &dir, int ddWriters)
        : m_dir(dir)
    {
        // Its figures go to a file: a pipe would wake the event loop being measured.
        m_load.setStandardOutputFile(dir + "/load.txt");
        m_load.start(g_self, {"--disk-load", dir + "/load.bin"});
        if (!runEventLoopUntil([&] { return QFileInfo(dir + "/load.txt").size() > 0; }, 10000,
                               20)) {
            problem = QStringLiteral("the disk load did not start");
            return;
        }
        // Writers beside it: dd's synced writes, over and over, stopped with the figure.
        for (int i = 0; i < ddWriters; ++i) {
            m_writers.push_back(std::make_unique<QProcess>());
            m_writers.back()->start(
                "bash", {"-c",
                         "trap 'kill $!; exit 0' TERM; while :; do dd if=/dev/zero of=\"$1\" "
                         "bs=8M count=64 oflag=dsync status=none & wait $!; done",
                         "second-writer", dir + QStringLiteral("/writer-%1.bin").arg(i)});
            if (!m_writers.back()->waitForStarted(5000)) {
                problem = QStringLiteral("bash did not start a writer");
                return;
            }
        }
    }
    ~DiskLoad() { stop(); }
    // Stops it: how long each of the first writer's syncs took.
    std::vector<double> stop()
    {
        for (auto &writer : m_writers) {
            writer->terminate();
            writer->waitForFinished(10000);
        }
        m_writers.clear();
        std::vector<double> syncs;
        if (m_load.state() == QProcess::NotRunning)
            return syncs;
        m_load.kill();
        m_load.waitForFinished();
        QFile figures(m_dir + "/load.txt");
        if (figures.open(QIODevice::ReadOnly))
            for (const QByteArray &line : figures.readAll().split('\n'))
                if (line.startsWith("sync "))
                    syncs.push_back(line.mid(5).toDouble());
        return syncs;
    }

    QString problem; // empty when it runs
private:
    QString m_dir;
    QProcess m_load;
    std::vector<std::unique_ptr<QProcess>> m_writers;
};

// The scan at "10 second" with another process writing and syncing big files on the file
// system that holds the log files, and `ddWriters` dd processes writing synced beside it:
// the rows are synced on the writer's thread meanwhile. The window, the recorder and the
// timer floor, one after the other under the same load.
std::vector<Figure> diskLoadFigures(int ddWriters, const QString &figure)
{
    const QString where = ddWriters > 1 ? QStringLiteral("Under disk load with a third writer: ")
                                        : QStringLiteral("Under disk load: ");
    QTemporaryDir dir(g_workDir + "/disk-load-XXXXXX");
    DiskLoad load(dir.path(), ddWriters);
    if (!load.problem.isEmpty())
        return {{where + "the scan", load.problem, "", false, figure}};
    const int rowsWanted = std::max(3, g_minuteMs / int(kTenSecondPeriodMs)) + 1;
    std::vector<Clock::time_point> rows, written;
    std::vector<double> lateness;
    {
        ScanRig rig(dir.path(), {});
        if (!rig.form)
            return {{where + "the scan", simulatorMissing(), "", false, figure}};
        // When each row is in both files: the wait the scan no longer has.
        QObject::connect(&rig.form->logger().log().writer(), &LogWriter::done, rig.form.get(),
                         [&](const LogWriter::Outcome &outcome) {
                             if (outcome.operation == LogWriter::Operation::DataRow)
                                 written.push_back(Clock::now());
                         });
        rows = rig.startAndRunRows(rowsWanted);
        rig.form->logger().waitForLog();
        lateness = rig.lateness();
    }
    const std::map<QByteArray, double> recorder =
        runRecorderRig(dir.filePath("record"), rowsWanted);
    const std::map<QByteArray, double> floor = runTimerFloor(dir.filePath("floor"), rowsWanted);
    const std::vector<double> syncs = load.stop();
    std::vector<double> appends;
    for (size_t i = 0; i < std::min(rows.size(), written.size()); ++i)
        appends.push_back(std::chrono::duration<double, std::milli>(written[i] - rows[i]).count());
    const std::vector<double> excess = rowPeriodExcessMs(rows);
    const double worstExcess = worstOf(excess);
    const double p50 = median(lateness), p99 = percentile(lateness, 99);
    std::vector<Figure> figures{
        {QStringLiteral("%1another process writing 1 GiB files in 8 MiB chunks, "
                        "each synced, on the log files' file system, and beside it %2 writing "
                        "512 MiB files in synced 8 MiB writes (oflag=dsync), throughout: %3 "
                        "chunks of the first, a sync took %4 ms (median), %5 ms at worst")
             .arg(where, ddWriters > 1 ? QStringLiteral("%1 dd processes").arg(ddWriters)
                                       : QStringLiteral("dd"))
             .arg(syncs.size())
             .arg(fmt(median(syncs), 1), fmt(worstOf(syncs), 1)),
         QStringLiteral("%1 MiB").arg(syncs.size() * 8), "(the load)", !syncs.empty(), figure},
        {QStringLiteral(
             "%2a row from the end of its scan to being synced to both "
             "files on the writer's thread, median of %1 (the scan waits for none of it)")
             .arg(appends.size())
             .arg(where),
         QStringLiteral("%1 ms, worst %2 ms")
             .arg(fmt(median(appends), 2), fmt(worstOf(appends), 2)),
         "(reference)", !appends.empty(), figure},
        {QStringLiteral("%1the window's timer lateness, median over %2 ticks")
             .arg(where)
             .arg(lateness.size()),
         fmt(p50, 3) + " ms", "<= 0.5 ms", p50 <= 0.5, figure},
        {QStringLiteral("%1the window's row period less 8 x 1060 + 1500 ms, worst of %2")
             .arg(where)
             .arg(excess.size()),
         fmt(worstExcess, 2) + " ms", "<= 15 ms", worstExcess <= 15, figure},
    };
    const auto add = [&](const std::vector<Figure> &more) {
        figures.insert(figures.end(), more.begin(), more.end());
    };
    add(floorRows(where, floor, figure));
    add(latenessAgainstFloor(where, QStringLiteral("the window's"), p99, floor, figure));
    if (!recorder.count("p99"))
        figures.push_back(
            {where + "the recorder", "its rig failed", "", false, figure});
    else {
        figures.push_back({QStringLiteral("%1the recorder's timer lateness, median over %2 ticks")
                               .arg(where)
                               .arg(recorder.at("ticks")),
                           fmt(recorder.at("p50"), 3) + " ms", "<= 0.5 ms",
                           recorder.at("p50") <= 0.5, figure});
        add(latenessAgainstFloor(where, QStringLiteral("the recorder's"), recorder.at("p99"), floor,
                                 figure));
        figures.push_back({where + "the recorder's row period less 8 x 1060 + 1500 ms, worst",
                           fmt(recorder.at("excess"), 2) + " ms", "<= 15 ms",
                           recorder.at("excess") <= 15, figure});
    }
    return figures;
}

// What a service may ask of the scheduler, under the bench's disk load: the timer floor and
// the recorder as they run today, at Nice=-10, and at CPUSchedulingPolicy=fifo with
// CPUSchedulingPriority=10, one after the other under the same load.
std::vector<Figure> schedulingFigures()
{
    const QString where = QStringLiteral("Under disk load, ");
    const QString figure = QStringLiteral("scheduling");
    QTemporaryDir dir(g_workDir + "/scheduling-XXXXXX");
    DiskLoad load(dir.path(), 1);
    if (!load.problem.isEmpty())
        return {{where + "the scheduling", load.problem, "", false, figure}};
    const int rows = std::max(3, g_minuteMs / int(kTenSecondPeriodMs)) + 1;
    std::vector<Figure> figures;
    const std::vector<std::pair<QString, QStringList>> ways{
        {QStringLiteral("as the unit runs it"), {}},
        {QStringLiteral("at Nice=-10 (nice -n -10)"), {"nice", "-n", "-10"}},
        {QStringLiteral("at CPUSchedulingPolicy=fifo, CPUSchedulingPriority=10 (chrt --fifo 10)"),
         {"chrt", "--fifo", "10"}}};
    int n = 0;
    for (const auto &[how, wrapper] : ways) {
        const QString at = dir.filePath(QString::number(n++));
        const std::map<QByteArray, double> floor = runTimerFloor(at + "/floor", rows, wrapper);
        const std::map<QByteArray, double> recorder = runRecorderRig(at + "/record", rows, wrapper);
        const auto p99 = [](const std::map<QByteArray, double> &got) {
            return got.count("p99") ? fmt(got.at("p99"), 3) + " ms" : QStringLiteral("its rig failed");
        };
        figures.push_back({QStringLiteral("%1%2: the timer floor's and the recorder's lateness, "
                                          "99th percentile")
                               .arg(where, how),
                           QStringLiteral("%1, %2").arg(p99(floor), p99(recorder)), "(reference)",
                           floor.count("p99") && recorder.count("p99"), figure});
    }
    return figures;
}

// The window while one row's append waits 2 s for the disk: an event posted to it every
// 10 ms, and how long each waited to be handled, over two rows at "10 second".
std::vector<Figure> slowSyncFigures()
{
    QTemporaryDir dir(g_workDir + "/slow-sync-XXXXXX");
    SlowDisk disk({std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                   std::chrono::milliseconds(2000)}); // the hold, the start block, the first row
    ScanRig rig(dir.path(), {});
    if (!rig.form)
        return {{"The window during a slow sync", simulatorMissing(), "", false, "slow-sync"}};
    disk.install(rig.form->logger().log().writer());
    const EventLatencyProbe probe(*rig.form, std::chrono::milliseconds(10));
    const std::vector<Clock::time_point> rows = rig.startAndRunRows(2);
    const bool waited = disk.begun() >= 3 && rig.form->logger().waitForLog();
    const double worst = probe.worstMs();
    const double p50 = median(probe.latencies());
    const double excess = worstOf(rowPeriodExcessMs(rows));
    return {
        {QStringLiteral("During a 2 s sync of the first row: the window's answer to an event "
                        "posted every 10 ms, worst of %1 (median %2 ms)")
             .arg(probe.latencies().size())
             .arg(fmt(p50, 2)),
         fmt(worst, 2) + " ms", "<= 50 ms", waited && worst <= 50, "slow-sync"},
        {"During a 2 s sync: row period less 8 x 1060 + 1500 ms", fmt(excess, 2) + " ms",
         "<= 15 ms", excess <= 15, "slow-sync"},
    };
}

std::vector<Figure> floorFigure()
{
    const Floor &floor = floorOfThisRun();
    return {
        {QStringLiteral("Floor on this machine: a bare Qt timer tick %1 us, a label text update "
                        "%2 us; 25 ticks and 10 updates per 10 s scan, per hour")
             .arg(fmt(floor.tickSeconds * 1e6, 0), fmt(floor.updateSeconds * 1e6, 0)),
         fmt(floor.perHour, 2) + " s", "(reference)", true, "floor"}};
}

// Where the processor goes beyond the floor, part by part: each part alone, from a bare
// timer as the floor is, less the bare tick, at its count per scan at "10 second".
std::vector<Figure> partFigures()
{
    const Floor &floor = floorOfThisRun();
    std::vector<Figure> figures;
    auto add = [&](const QString &what, double perCall, int perScan) {
        const double perHour = perCall * perScan * kScansPerHour;
        figures.push_back({QStringLiteral("Part: %1, %2 us each, %3 a scan, per hour")
                               .arg(what, fmt(perCall * 1e6, 0))
                               .arg(perScan),
                           QStringLiteral("%1 s = %2 of the floor")
                               .arg(fmt(perHour, 3), fmt(perHour / floor.perHour, 2)),
                           "(reference)", true, "parts"});
    };

    QTemporaryDir dir(g_workDir + "/parts-XXXXXX");
    {
        const QString link = dir.filePath("com1");
        QProcess sim;
        SystemSerialPort port({{1, link}});
        if (!startSimulator(sim, link, {})) {
            figures.push_back(
                {"Part: the serial exchange", simulatorMissing(), "", false, "parts"});
        } else if (port.open().ok) {
            port.send(
                ModuleCommands::configurationCommand(QStringLiteral("0F"), QStringLiteral("06")));
            add("a command out and its reply in on the serial port",
                costPerTick([&](int n) {
                    port.receive();
                    port.send(n % 2 ? ModuleCommands::readCommand(n % kChannelCount)
                                    : ModuleCommands::configurationCommand(QStringLiteral("0F"),
                                                                           QStringLiteral("06")));
                }) - floor.tickSeconds,
                16);
        }
        port.close();
        sim.kill();
        sim.waitForFinished();
    }
    {
        LogFiles log(dir.filePath("data/8018.txt"), dir.filePath("backup/8018.bak"));
        std::array<QByteArray, kChannelCount> values;
        values.fill("+0025.1");
        add("a row appended to both files and synced",
            costPerTick([&](int) { log.appendDataRow("12/18/2026", "09:00", values); })
                - floor.tickSeconds,
            1);
    }
    {
        Form8018 form(std::make_unique<SystemSerialPort>(QMap<int, QString>{{1, "/dev/null"}}),
                      std::make_unique<SystemTimeSource>(), {"/dev/null", "/dev/null"});
        form.show();
        runEventLoopFor(500);
        auto *status = form.findChild<QLabel *>("Label4");
        add("the window's status text changed",
            costPerTick([&](int n) {
                status->setText(QStringLiteral("Sampling Vin %1").arg(n % kChannelCount));
            }) - floor.tickSeconds,
            9);
        std::array<QLabel *, kChannelCount> readings{};
        for (int c = 0; c < kChannelCount; ++c)
            readings[c] = form.findChild<QLabel *>(QStringLiteral("Label1(%1)").arg(c));
        add("the eight readings changed together",
            costPerTick([&](int n) {
                for (QLabel *reading : readings)
                    reading->setText(QStringLiteral("+00%1.%2").arg(20 + n % 10).arg(n % 7));
            }) - floor.tickSeconds,
            1);
    }
    return figures;
}

std::vector<Figure> longTimerFigure()
{
    MeasuringTimeSource timers(std::make_unique<SystemTimeSource>());
    auto timer = timers.createTimer();
    timer->setInterval(SamplingRates::delayOf("30 second"));
    QEventLoop loop;
    timer->setHandler([&] { loop.quit(); });
    timer->start();
    loop.exec();
    const double late = timers.ticks.at(0).lateMs;
    return {{"One timer alone on 21,500 ms (the \"30 second\" delay), lateness",
             fmt(late, 3) + " ms", "<= 2 ms", late <= 2.0, "long-timer"}};
}

std::vector<Figure> startUpFigure()
{
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        QProcess probe;
        QElapsedTimer elapsed;
        elapsed.start();
        probe.start(g_self, {"--startup-probe"});
        probe.waitForReadyRead(10000);
        times.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        probe.waitForFinished(10000);
    }
    const double ms = median(times);
    return {{"Start-up, process start to the window shown (median of 7)", fmt(ms, 1) + " ms",
             "<= 300 ms", ms <= 300, "startup"}};
}

double medianAppendMs(LogFiles &log, int count)
{
    std::array<QByteArray, kChannelCount> values;
    values.fill("+0025.1");
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        log.appendDataRow("12/18/2026", "09:00", values);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

bool growTo(const QString &path, qint64 bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0644);
    const bool ok = fd >= 0 && ::posix_fallocate(fd, 0, bytes) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

std::vector<Figure> appendFigures()
{
    QTemporaryDir dir(g_workDir + "/appends-XXXXXX");
    LogFiles empty(dir.filePath("empty/8018.txt"), dir.filePath("empty/8018.bak"));
    const double emptyMs = medianAppendMs(empty, 300);
    LogFiles large(dir.filePath("large/8018.txt"), dir.filePath("large/8018.bak"));
    QDir().mkpath(dir.filePath("large"));
    const qint64 gib = qint64(1) << 30;
    if (!growTo(large.dataPath(), gib) || !growTo(large.backupPath(), gib))
        return {{"Append to files of 1 GiB", "no room for 2 GiB of files", "", false, "appends"}};
    const double largeMs = medianAppendMs(large, 300);
    const double ratio = largeMs / emptyMs;
    return {
        {"Append one row to both files, synced, empty files (median of 300)",
         fmt(emptyMs, 3) + " ms", "<= 1 ms", emptyMs <= 1.0, "appends"},
        {"The same with files of 1 GiB already / empty files",
         QStringLiteral("%1 ms / %2 ms = %3").arg(fmt(largeMs, 3), fmt(emptyMs, 3), fmt(ratio, 2)),
         "<= 1.5", ratio <= 1.5, "appends"},
    };
}

std::vector<Figure> soakFigures()
{
    QElapsedTimer wall;
    wall.start();
    LoggerRig rig;
    rig.port.recordSends = false; // the rig's own records, kept for tests' assertions
    rig.window.recordStatus = false;
    rig.window.ranges.fill("Type K");
    rig.click();
    const qint64 day = 24LL * 3600 * 1000;
    rig.time.advance(day);
    const qint64 afterDayKiB = residentKiB();
    rig.time.advance(6 * day);
    const qint64 afterWeekKiB = residentKiB();
    rig.click();
    const double seconds = double(wall.elapsed()) / 1000.0;

    const int expected = int((7 * day - kTenSecondPeriodMs) / kTenSecondPeriodMs) + 1;
    const int rows = rig.rows();
    const bool identical = rig.data() == rig.backup();
    const double growthMiB = double(afterWeekKiB - afterDayKiB) / 1024.0;
    return {
        {"Soak: 7 days at \"10 second\" in virtual time, wall time", fmt(seconds, 1) + " s", "-",
         true, "soak"},
        {"Soak: memory growth from day 1 to day 7", fmt(growthMiB, 2) + " MiB", "<= 2 MB",
         growthMiB <= 2.0 * 1e6 / (1 << 20), "soak"},
        {"Soak: rows written, files identical",
         QStringLiteral("%1 of %2, %3")
             .arg(rows)
             .arg(expected)
             .arg(identical ? "identical" : "DIFFERENT"),
         "every row, identical", rows == expected && identical, "soak"},
    };
}

int bareWindow()
{
    QMainWindow window;
    window.menuBar()->addMenu("&Help");
    auto *inside = new QWidget(&window);
    window.setCentralWidget(inside);
    inside->setFixedSize(Twips::toPixels(Form8018Layout::inside.width, inside->logicalDpiX()),
                         Twips::toPixels(Form8018Layout::inside.height, inside->logicalDpiX()));
    window.show();
    runEventLoopFor(1000);
    std::printf("%lld\n", residentKiB("VmHWM:"));
    return 0;
}

int startUpProbe()
{
    Form8018 form(std::make_unique<SystemSerialPort>(QMap<int, QString>{{1, "/dev/null"}}),
                  std::make_unique<SystemTimeSource>(), {"/dev/null", "/dev/null"});
    form.show();
    QTimer::singleShot(0, [] {
        std::printf("shown\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // The recorder's rig has no window: a core application, as tc8018-record's.
    if (argc == 5 && std::strcmp(argv[1], "--recorder-rig") == 0
        && std::strcmp(argv[3], "--rows") == 0) {
        QCoreApplication app(argc, argv);
        return recorderRig(QString::fromLocal8Bit(argv[2]), std::atoi(argv[4]));
    }
    // The timer floor's rig: a core application with nothing but the timers.
    if (argc == 4 && std::strcmp(argv[1], "--timer-floor") == 0
        && std::strcmp(argv[2], "--rows") == 0) {
        QCoreApplication app(argc, argv);
        return timerFloorRig(std::atoi(argv[3]));
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption figure(
        "figure",
        "scan, disk-load, disk-load-3, scheduling, slow-sync, floor, parts, long-timer, startup, appends, soak, recovery "
        "or all.",
        "name", "all");
    const QCommandLineOption sim("sim", "The tc8018-sim program.", "path");
    const QCommandLineOption record("record", "The tc8018-record program.", "path");
    const QCommandLineOption work("work", "Folder for the bench's files (on a real disk).", "dir");
    const QCommandLineOption minute("minute-ms", "Length of the healthy and hang-up windows.", "ms",
                                    "60000");
    const QCommandLineOption bare("bare-window"), probe("startup-probe");
    const QCommandLineOption keptProbeOption("kept-probe", "Measure kept lines (internal).", "dir");
    const QCommandLineOption diskLoadOption("disk-load", "Load the disk (internal).", "file");
    parser.addOptions(
        {figure, sim, record, work, minute, bare, probe, keptProbeOption, diskLoadOption});
    parser.process(app);
    if (parser.isSet(bare))
        return bareWindow();
    if (parser.isSet(probe))
        return startUpProbe();
    if (parser.isSet(keptProbeOption))
        return keptProbe(parser.value(keptProbeOption));
    if (parser.isSet(diskLoadOption))
        return diskLoad(parser.value(diskLoadOption));

    g_self = QCoreApplication::applicationFilePath();
    g_sim = parser.value(sim);
    g_record = parser.value(record);
    g_workDir = parser.isSet(work) ? parser.value(work) : QDir::currentPath();
    g_minuteMs = parser.value(minute).toInt();
    QDir().mkpath(g_workDir);

    const QString which = parser.value(figure);
    std::vector<Figure> figures;
    auto run = [&](const char *name, std::vector<Figure> (*measure)()) {
        if (which != "all" && which != name)
            return;
        std::fprintf(stderr, "measuring: %s\n", name);
        for (Figure &f : measure())
            figures.push_back(std::move(f));
    };
    run("scan", scanFigures);
    run("scan", recorderFigures); // beside the window just measured
    run("disk-load", [] { return diskLoadFigures(1, QStringLiteral("disk-load")); });
    run("disk-load-3", [] { return diskLoadFigures(2, QStringLiteral("disk-load-3")); });
    // Seven minutes of disk load for a question answered in docs/measured.md: only by name.
    if (which == "scheduling")
        run("scheduling", schedulingFigures);
    run("slow-sync", slowSyncFigures);
    run("floor", floorFigure);
    run("parts", partFigures);
    run("long-timer", longTimerFigure);
    run("startup", startUpFigure);
    run("appends", appendFigures);
    run("soak", soakFigures);
    run("recovery", [] { return recoveryFigures(g_self, g_workDir); });

    const QString command =
        QStringLiteral("%1 --sim %2%3 --work %4 --figure ")
            .arg(QDir().relativeFilePath(g_self), QDir().relativeFilePath(g_sim),
                 g_record.isEmpty()
                     ? QString()
                     : QStringLiteral(" --record ") + QDir().relativeFilePath(g_record),
                 QDir().relativeFilePath(g_workDir));
    std::printf("| Figure | Value | Target | Result | Reproduce |\n|---|---|---|---|---|\n");
    bool allPass = true;
    for (const Figure &f : figures) {
        allPass = allPass && f.pass;
        std::printf("| %s | %s | %s | %s | `%s` |\n", qPrintable(f.what), qPrintable(f.value),
                    qPrintable(f.target), f.pass ? "pass" : "FAIL", qPrintable(command + f.figure));
    }
    return allPass ? 0 : 1;
}
