// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-viewbench: measures the viewer on big generated files and prints one table:
// the run list of a 1 GiB file against wc -l and the window on it, a line of 100,000
// commas, a week-long run drawn as an image, a followed row on screen, and the alarms: a
// week judged, following with limits, and a row's way to the desktop notification. The
// generated files are removed at the end.
#include "ChartWidget.h"
#include "ChartsComparison.h"
#include "ExportBench.h"
#include "LoggerRig.h"
#include "Measurements.h"
#include "ViewerSettings.h"
#include "ViewerWindow.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTracker.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// Handed to posix_spawnp, so that a child gets this process's environment, with the
// QT_QPA_PLATFORM that main may have set.
extern char **environ;

namespace {

QString fmt(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals);
}

// Appends one run at "10 second": the rows' minutes advance every sixth row.
void writeRun(QFile &file, const QByteArray &name, qint64 rows, QDateTime &when, bool stop = true)
{
    // The third line gives the ranges. Channels 4 and 5 are "Not Used", which is why each row
    // below has three commas in a row after the fourth reading.
    QByteArray block = "Start," + name
                       + "\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                         ",,Type K,Type K,Type J,+/- 1V,Not Used,Not Used,+/- 20mA,Type T\r\n";
    // A row takes 68 bytes with its line end as long as the readings keep to seven characters,
    // which the formulas below ensure.
    char line[160];
    QByteArray stamp = when.toString(QStringLiteral("MM/dd/yyyy,HH:mm")).toLatin1();
    for (qint64 i = 0; i < rows; ++i) {
        // Rows 0 to 5 carry the minute the run starts in, row 6 the next one. The stamp is
        // formatted once a minute and reused, as the date's formatting would otherwise be repeated
        // for each row.
        if (i % 6 == 0 && i > 0) {
            when = when.addSecs(60);
            stamp = when.toString(QStringLiteral("MM/dd/yyyy,HH:mm")).toLatin1();
        }
        const double t = double(i);
        // Channel 0 climbs from 50 towards 850 with a ripple of 3, and channel 6 switches between
        // 4 and 20 every 500 rows. The limits in benchLimits are set against these curves, so a
        // change here can change how many alarms the alarm figures find.
        const int n = std::snprintf(
            line, sizeof line, "%s,%+07.1f,%+07.1f,%+07.1f,%+07.4f,,,%+07.3f,%+07.1f\r\n",
            stamp.constData(), 850 - 800 * std::exp(-t / 3000) + 3 * std::sin(t / 40),
            600 + 20 * std::sin(t / 900), 25 + std::sin(t / 5000), 0.5 * std::sin(t / 7000),
            4.0 + 16.0 * double((i / 500) % 2), -10 + 5 * std::cos(t / 2000));
        block.append(line, n);
        // Written out in pieces of about 1 MiB, so that a run of millions of rows does not have to
        // fit in memory.
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    // Without the Stop line the run stays open at the end of the file, and rows appended later
    // belong to it; the follow and notification figures need that.
    if (stop)
        block += "Stop," + name + "\r\n";
    file.write(block);
    // The caller's clock ends ten minutes after the last row's minute, so the next run, or the
    // next row appended by hand, is dated later than all of this one.
    when = when.addSecs(600);
}

// The defaults stand for a program that could not be started. `status` is the raw wait status and
// not the exit code: an exit with 1 reads as 256 and a death by signal is nonzero too, so a test
// for 0 means a normal exit with code 0.
struct ChildRun {
    double seconds = -1;
    double peakMiB = 0;
    int status = -1;
};

// Runs a program with its output thrown away; wall time and its own peak memory.
ChildRun runChild(const QStringList &args)
{
    // Owns the argument strings. The pointers in `argv` lead into these arrays, so they have to
    // stay alive and unchanged until the child is started.
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both outputs go to /dev/null, so a child's text does not mix with the printed table and no
    // terminal or pipe slows it down.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    // Taken before the start, so the time covers loading the program as well as its work.
    const auto started = Clock::now();
    pid_t pid = 0;
    // The result is an error number, 0 on success. On an error there is no child to wait for, and
    // the defaults go back with seconds and status at -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return run;
    rusage usage{};
    int status = 0;
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, and a small run after a big one would seem big.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Linux counts ru_maxrss in KiB.
    run.peakMiB = usage.ru_maxrss / 1024.0;
    run.status = status;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

ChildRun medianRun(const QStringList &args, int times)
{
    std::vector<double> seconds;
    ChildRun worst;
    for (int i = 0; i < times; ++i) {
        const ChildRun run = runChild(args);
        seconds.push_back(run.seconds);
        worst.peakMiB = std::max(worst.peakMiB, run.peakMiB);
        worst.status = std::max(worst.status, run.status);
    }
    worst.seconds = median(seconds);
    return worst;
}

// How long the event loop is ever held while it runs: a 10 ms timer's worst lateness,
// kept in `worstMs` across probes.
class LoopHoldProbe {
public:
    // `worstMs` is only ever raised, so one variable can serve several probes in turn and ends
    // with the worst of them all. It has to outlive the probe.
    explicit LoopHoldProbe(double &worstMs)
        : m_worst(worstMs)
    {
        // A coarse timer may fire some per cent off its interval, which would be counted as
        // lateness of the loop.
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10);
        // The lambda uses `this` without a context object. That holds because the timer is a
        // member and goes away together with the probe.
        QObject::connect(&m_tick, &QTimer::timeout, [this] { held(10); });
        m_tick.start();
    }
    // A call made on the loop just now: all of the time since the last tick counts.
    void callEnded() { held(0); }

private:
    // With 10 expected, a tick 35 ms after the last one counts as 25 ms of holding. A tick that
    // comes early gives a negative number, which the maximum drops.
    void held(double expectedMs)
    {
        const auto now = Clock::now();
        m_worst = std::max(m_worst, std::chrono::duration<double, std::milli>(now - m_last).count()
                                        - expectedMs);
        // Each stretch is measured from the end of the one before, so a long hold is counted once
        // and not again by the next tick.
        m_last = now;
    }

    double &m_worst;
    Clock::time_point m_last = Clock::now();
    QTimer m_tick;
};

struct WindowOnFile {
    double appearMs = 0; // median
    double heldMs = 0;   // worst
    double readS = 0;    // median; -1 when a reading did not end
};

// The window opened on the file, five times: how soon it is on screen, and how long its
// event loop is ever held while the file is read behind it.
WindowOnFile windowOnFile(const QString &path)
{
    std::vector<double> appear, read;
    double held = 0;
    for (int i = 0; i < 5; ++i) {
        // The clock starts before the window is constructed, so its construction, openFile and
        // show all count towards the time to the first paint.
        const auto start = Clock::now();
        auto window = std::make_unique<ViewerWindow>();
        bool painted = false, done = false;
        // Connected before openFile and show, so that the first paint cannot be missed. Later
        // paints, such as those while the reading goes on, leave the time as it is.
        QObject::connect(window->chartWidget(), &ChartWidget::painted, [&] {
            if (!painted)
                appear.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            painted = true;
        });
        QObject::connect(window.get(), &ViewerWindow::fileRead, [&] { done = true; });
        window->openFile(path);
        window->show();
        {
            // The probe lives for the reading alone: the window's construction before it and its
            // destruction after it are not counted as holding the loop.
            const LoopHoldProbe probe(held);
            while (!done && Clock::now() - start < std::chrono::seconds(120))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // A reading that runs into the 120 s limit is marked with -1, which no real time can be.
        read.push_back(done ? std::chrono::duration<double>(Clock::now() - start).count() : -1);
        // The window goes first, while `painted` and `done` still exist: the lambdas hold
        // references to them, and both would otherwise be destroyed before the window, being
        // declared after it.
        window.reset();
    }
    // The median alone would hide a reading that did not end: 3, 3, -1, 3, 3 has the median 3. One
    // -1 therefore makes the whole result -1, and the figure asks for more than 0.
    const bool allRead = std::find(read.begin(), read.end(), -1.0) == read.end();
    return {median(appear), held, allRead ? median(read) : -1};
}

// A month-long run chosen in the list of a window that shows a short run: how long its
// event loop is ever held until the chart shows the month, and how long that takes.
std::vector<Figure> chooseRunFigures(const QString &work)
{
    const QString path = work + "/month-8018.txt";
    {
        // The braces close the file, which writes out its buffer, before its size is taken and the
        // window opens it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the month", file.errorString(), "-", false}};
        QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
        // A day at "10 second" has 8640 rows, so this is 259,200 rows. The month has to come first
        // and the short run last: the loop below takes the month from the list's first item and
        // waits for a title that begins with "Run 1".
        writeRun(file, "a month at 10 second", 30 * 8640, when);
        writeRun(file, "short", 100, when);
    }
    const double mib = QFileInfo(path).size() / 1048576.0;
    std::vector<double> shown;
    double held = 0;
    for (int i = 0; i < 5; ++i) {
        ViewerWindow window;
        bool read = false;
        QObject::connect(&window, &ViewerWindow::fileRead, [&] { read = true; });
        window.openFile(path);
        window.show();
        const auto opened = Clock::now();
        while (!read && Clock::now() - opened < std::chrono::seconds(60))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        auto *list = window.findChild<QTreeWidget *>();
        // One item for each run written above. With another count the first item need not be the
        // month, so the figure fails here and does not time the wrong run.
        if (!read || !list || list->topLevelItemCount() != 2)
            return {{"Open the month's file in the window", "not read within 60 s", "-", false}};

        const auto start = Clock::now();
        // Made just before the choice, so that the time since its last tick is the time of the
        // call and hardly anything else.
        LoopHoldProbe probe(held);
        // The item's change is signalled inside this call, so work done directly in a slot runs
        // before it returns and no tick can fire meanwhile. callEnded counts that stretch in full,
        // without taking off the 10 ms of a normal tick.
        list->setCurrentItem(list->topLevelItem(0));
        probe.callEnded();
        // The title tells that the chart has changed over to the month. It is built from the name
        // given to writeRun above, and the two have to stay the same.
        const QString title = QStringLiteral("Run 1: a month at 10 second");
        while (window.chartWidget()->title() != title
               && Clock::now() - start < std::chrono::seconds(60))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (window.chartWidget()->title() != title)
            return {{"Choose the month in the window's list", "not shown within 60 s", "-", false}};
        shown.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    QFile::remove(path);
    return {{QString("A month at \"10 second\" (%1 MiB) chosen in the window's list: the "
                     "longest its event loop was held until the chart showed it, worst of 5")
                 .arg(fmt(mib, 0)),
             QString("%1 ms (shown after %2 s)").arg(fmt(held, 1), fmt(median(shown), 2)),
             "<= 100 ms", held <= 100}};
}

// Opens the window on the file and waits, at most 300 s, until it charts `rows` rows.
bool openAndWaitForRows(ViewerWindow &window, const QString &path, qint64 rows)
{
    // The number of points in the chart is the sign that the reading is complete, so `rows` has to
    // be the exact length of the run the window shows by itself. A wrong number makes this wait
    // its full 300 s and return false.
    window.openFile(path);
    window.show();
    const auto start = Clock::now();
    while (window.chartWidget()->chart().x.size() != rows
           && Clock::now() - start < std::chrono::seconds(300))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return window.chartWidget()->chart().x.size() == rows;
}

// The window in this process, on a file whose last run has `rows` rows: shown, painted and
// exported as CSV to /dev/null, for the parent to read this process's peak memory.
int showAndExport(const QString &path, qint64 rows)
{
    // yearRunFigures and xlsxFigures start this program again to get here, since a process's peak
    // memory never goes down and this one must hold nothing of the other figures. They see the
    // result as the exit code: 0 when the run was read, painted and exported, otherwise 1.
    ViewerWindow window;
    if (!openAndWaitForRows(window, path, rows))
        return 1;
    const auto start = Clock::now();
    bool painted = false;
    // Connected once all the rows are in, so a paint made during the reading does not count as the
    // run being shown.
    QObject::connect(window.chartWidget(), &ChartWidget::painted, [&] { painted = true; });
    const_cast<ChartWidget *>(window.chartWidget())->showWholeRun();
    // The 300 s start anew here and do not include the reading.
    while (!painted && Clock::now() - start < std::chrono::seconds(300))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QString error;
    return painted && window.writeCsv(QStringLiteral("/dev/null"), CsvStyle::plain(), &error) ? 0
                                                                                              : 1;
}

// A run of 2 million rows (eight months at "10 second"): the memory the window takes to show
// and export it, --csv against cat of the same bytes, and the window's paints on it.
std::vector<Figure> yearRunFigures(const QString &viewer, const QString &work)
{
    constexpr qint64 kRows = 2000000;
    const QString path = work + "/year-8018.txt", small = work + "/one-row-8018.txt";
    // The one-row file gives the memory of the window itself, which is taken off the big run's
    // peak to leave the cost of the rows.
    for (const auto &[file, rows] : {std::pair(path, kRows), std::pair(small, qint64(1))}) {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the 2-million-row run", out.errorString(), "-", false}};
        QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
        writeRun(out, "eight months at 10 second", rows, when);
    }
    const double mib = QFileInfo(path).size() / 1048576.0;
    const QString self = QCoreApplication::applicationFilePath();
    const ChildRun empty = runChild({self, "--show-and-export", small, "--rows", "1"});
    const ChildRun shown =
        runChild({self, "--show-and-export", path, "--rows", QString::number(kRows)});
    // A peak 100 MiB above the one-row window gives 104,857,600 / 2,000,000 = 52.4 bytes a row;
    // the bound of 64 is reached at about 122 MiB.
    const double perRow = (shown.peakMiB - empty.peakMiB) * 1048576.0 / double(kRows);
    std::vector<double> cat, csv;
    int csvStatus = 0;
    // cat and --csv take turns, so that a busy spell of the machine touches both. Other work can
    // add time but not take it away, which makes the shortest run of each the one to compare.
    for (int i = 0; i < 3; ++i) {
        cat.push_back(runChild({"cat", path}).seconds);
        const ChildRun run = runChild({viewer, "--csv", "1", path});
        csv.push_back(run.seconds);
        csvStatus = std::max(csvStatus, run.status);
    }
    const double bestCat = *std::min_element(cat.begin(), cat.end());
    const double bestCsv = *std::min_element(csv.begin(), csv.end());

    // In this process: the whole run painted, then zoomed and panned, each paint timed.
    ViewerWindow window;
    // The size decides how many columns a paint has to fill, so it is fixed here and named in the
    // figure's text.
    window.resize(1280, 800);
    const bool read = openAndWaitForRows(window, path, kRows);
    auto *chart = const_cast<ChartWidget *>(window.chartWidget());
    const auto timedPaint = [chart] {
        const auto from = Clock::now();
        // repaint draws before it returns. update would only ask for a paint later in the event
        // loop, and the time taken here would be that of the request.
        chart->repaint();
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    chart->showWholeRun();
    const double firstPaint = timedPaint();
    double worst = 0;
    // Taken once, before the view moves, so all the zooming keeps to the same point of the run.
    const double middle = (chart->viewStart() + chart->viewEnd()) / 2;
    // Twelve steps with a paint after the zoom and one after the pan make 24, and the twelve steps
    // of the second loop bring it to the 36 of the figure's text. The pans go back and forth, -0.4
    // and then 0.4, so the view does not drift away.
    for (int i = 0; i < 12; ++i) {
        chart->zoom(2.0, middle);
        worst = std::max(worst, timedPaint());
        chart->pan(i % 2 ? 0.4 : -0.4);
        worst = std::max(worst, timedPaint());
    }
    // Factors of 0.5 undo the twelve doublings, a factor of 4096 in all.
    for (int i = 0; i < 12; ++i) {
        chart->zoom(0.5, middle);
        worst = std::max(worst, timedPaint());
    }
    QFile::remove(path);
    QFile::remove(small);
    return {
        {QString("Peak memory to show and export a run of 2 million rows (%1 MiB), above the "
                 "window on a one-row run (%2 MiB)")
             .arg(fmt(mib, 0), fmt(empty.peakMiB, 1)),
         QString("%1 bytes a row (%2 MiB)").arg(fmt(perRow, 1), fmt(shown.peakMiB, 1)),
         "<= 64 bytes a row", shown.status == 0 && empty.status == 0 && perRow <= 64, "year-run"},
        {"--csv of that run against cat of the file to /dev/null, best of 3 interleaved",
         QString("%1 s (cat %2 s)").arg(fmt(bestCsv, 2), fmt(bestCat, 2)), "<= 1.5 x cat + 1 s",
         csvStatus == 0 && bestCsv <= 1.5 * bestCat + 1.0, "year-run"},
        {"The window on that run, 1280 x 800: the whole run painted",
         read ? fmt(firstPaint, 1) + " ms" : QString("not read within 300 s"), "<= 300 ms",
         read && firstPaint <= 300, "year-run"},
        {"The window on that run: the longest paint while zooming in and out and panning, of 36",
         fmt(worst, 1) + " ms", "<= 50 ms", read && worst <= 50, "year-run"},
    };
}

// A range line of 100,000 commas (a 100 KB file): the run list as a child process.
std::vector<Figure> commasFigures(const QString &viewer, const QString &work)
{
    const QString path = work + "/commas-8018.txt";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the file of commas", file.errorString(), "-", false}};
        // The commas stand where a run has its ranges, in the third line, and a single ordinary
        // row follows. Nearly all of the work is then splitting that one line.
        file.write("Start,commas\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                   + QByteArray(100000, ',') + "\r\n12/18/2026,09:05,+0025.1,,,,,,,\r\n");
    }
    // A run that fails leaves a nonzero status in the result, and the figure fails even when the
    // time is short.
    const ChildRun list = medianRun({viewer, "--list", path}, 5);
    QFile::remove(path);
    return {{"--list on a range line of 100,000 commas, median of 5", fmt(list.seconds, 3) + " s",
             "< 1 s", list.status == 0 && list.seconds < 1}};
}

// One file serves the window, the list and its memory. It is removed once all of them are measured
// and before the figures are put together.
std::vector<Figure> bigFileFigures(const QString &viewer, const QString &work)
{
    const QString path = work + "/big-8018.txt";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the 1 GiB file", file.errorString(), "-", false}};
        QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
        // Whole runs are added until the size is reached, so the file ends a little above 1 GiB.
        // Their lengths go from 2000 to 20,000 rows in steps of 3000 and then start over, and
        // every fifth run, the first being number 4, has no Stop line.
        for (int run = 0; file.size() < (qint64(1) << 30); ++run)
            writeRun(file, "oven " + QByteArray::number(run) + ", batch", 2000 + (run % 7) * 3000,
                     when, run % 5 != 4);
    }
    const double mib = QFileInfo(path).size() / 1048576.0;
    runChild({"wc", "-l", path}); // both read the file from the page cache
    // In turn, A B A B, so that a busy moment of the machine falls on both alike.
    ChildRun list;
    // Each side returns -1 for a run that failed, in place of a time. The list's worst status and
    // highest peak are gathered on the way, so its memory needs no runs of its own.
    const PairedRatio pairs = interleavedPairs(
        [&] {
            const ChildRun l = runChild({viewer, "--list", path});
            list.status = std::max(list.status, l.status);
            list.peakMiB = std::max(list.peakMiB, l.peakMiB);
            return l.status == 0 ? l.seconds : -1;
        },
        [&] {
            const ChildRun w = runChild({"wc", "-l", path});
            return w.status == 0 ? w.seconds : -1;
        });
    const WindowOnFile window = windowOnFile(path);
    QFile::remove(path);
    // The memory bound is in MB while the peak is in MiB, hence the factor 1.048576: 150 MB are
    // about 143 MiB.
    return {
        {"The window on that file: from its creation to its first paint, median of 5",
         fmt(window.appearMs, 0) + " ms", "<= 300 ms", window.appearMs <= 300},
        {"While the window reads that file: the longest its event loop was held (a 10 ms "
         "timer's worst lateness), worst of 5",
         QString("%1 ms (the reading took %2 s)").arg(fmt(window.heldMs, 0), fmt(window.readS, 1)),
         "<= 100 ms", window.readS > 0 && window.heldMs <= 100},
        {QString("--list on a generated %1 MiB file / wc -l on it, run in turn (A B A B), the "
                 "median of the pairwise ratios")
             .arg(fmt(mib, 0)),
         pairs.text(), "<= 1.5", list.status == 0 && pairs.ok() && pairs.median <= 1.5, "big-file"},
        {"--list peak resident memory on that file", fmt(list.peakMiB, 1) + " MiB", "<= 150 MB",
         list.status == 0 && list.peakMiB * 1.048576 <= 150},
    };
}

// The short run comes first, so the week is the second of the file: number 2 for --image, which
// counts from 1, and index 1 in the scanner's list, which counts from 0.
std::vector<Figure> weekFigures(const QString &viewer, const QString &work)
{
    const QString path = work + "/week-8018.txt";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the week", file.errorString(), "-", false}};
        QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
        writeRun(file, "short", 100, when);
        writeRun(file, "a week at 10 second", 60480, when);
    }
    std::vector<Figure> figures;
#ifdef TC8018_HAVE_QTCHARTS
    {
        // The reading and the chart's data are prepared once, outside the timing, so both painters
        // get the same points and only their drawing is compared.
        const RunSummary run = LogScanner::scanFile(path).runs.value(1);
        const ChartData chart = ChartData::forRun(RunParser::readRun(path, run, nullptr));
        std::vector<double> charts, own;
        // The two painters take turns, so that a slow moment does not fall on one of them alone.
        for (int i = 0; i < 3; ++i) {
            charts.push_back(qtChartsMs(chart, {1280, 720}));
            own.push_back(ownPainterMs(chart, {1280, 720}));
        }
        figures.push_back(
            {"Choosing the chart library: that week drawn into an image by Qt Charts "
             "(all points) / by the viewer's painter (min and max per column), "
             "median of 3",
             QString("%1 ms / %2 ms").arg(fmt(median(charts), 0), fmt(median(own), 0)),
             "(reference)", true});
    }
#endif
    const QString png = work + "/week.png", svg = work + "/week.svg", pdf = work + "/week.pdf";
    // The three commands differ in nothing but the ending of the output's name.
    const ChildRun image = medianRun({viewer, "--image", "2", path, png}, 5);
    const ChildRun vector = medianRun({viewer, "--image", "2", path, svg}, 5);
    const ChildRun page = medianRun({viewer, "--image", "2", path, pdf}, 5);
    for (const QString &file : {path, png, svg, pdf})
        QFile::remove(file);
    figures.push_back(
        {"--image of a week at \"10 second\" (60,480 rows, 7 channels), PNG, median of 5",
         fmt(image.seconds, 3) + " s", "<= 1 s", image.status == 0 && image.seconds <= 1});
    figures.push_back({"The same as SVG", fmt(vector.seconds, 3) + " s", "<= 1 s",
                       vector.status == 0 && vector.seconds <= 1});
    figures.push_back({"The same as PDF", fmt(page.seconds, 3) + " s", "<= 1 s",
                       page.status == 0 && page.seconds <= 1});
    return figures;
}

// The workbook: a week at "10 second" against its floor (the same cells written with
// libxlsxwriter directly) and its peer (Python's xlsxwriter in constant memory), in turn,
// with --csv of it as a reference; and the peak memory of the workbook of a 2-million-row
// run against the window showing it.
std::vector<Figure> xlsxFigures(const QString &viewer, const QString &work)
{
    const QString week = work + "/xlsx-week-8018.txt", year = work + "/xlsx-year-8018.txt";
    constexpr qint64 kYearRows = 2000000;
    // The week is for the timed comparisons and the 2 million rows for the memory. Each file holds
    // a single run, which is why the commands below all ask for run 1.
    for (const auto &[file, rows] : {std::pair(week, qint64(60480)), std::pair(year, kYearRows)}) {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the runs for the workbook", out.errorString(), "-", false}};
        QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
        writeRun(out, "workbook", rows, when);
    }
    const QString book = work + "/xlsx-week.xlsx", bigBook = work + "/xlsx-year.xlsx";
    const QString floorBook = work + "/xlsx-floor.xlsx", peerBook = work + "/xlsx-peer.xlsx";
    // Looked for beside this program, so the two have to be built into the same folder.
    const QString floorProgram = QCoreApplication::applicationDirPath() + "/tc8018-xlsxfloor";
    const QString peerProgram = QStringLiteral(TC8018_BENCH_SOURCE_DIR "/xlsx_peer.py");
    // A failed run becomes -1, so that a program that stops early with an error is not taken for a
    // fast one.
    const auto timed = [](const QStringList &args) {
        const ChildRun run = runChild(args);
        return run.status == 0 ? run.seconds : -1.0;
    };
    // Debian's Python, where its xlsxwriter is, whatever python3 comes first on the path.
    const QString python = QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
    // Used in both pairings, so the viewer is timed anew next to each rival and the conditions of
    // one pairing are not carried over to the other.
    const auto ours = [&] { return timed({viewer, "--xlsx", "1", week, book}); };
    const PairedRatio floor =
        interleavedPairs(ours, [&] { return timed({floorProgram, "1", week, floorBook}); });
    const PairedRatio peer =
        interleavedPairs(ours, [&] { return timed({python, peerProgram, "1", week, peerBook}); });
    const ChildRun csv = medianRun({viewer, "--csv", "1", week}, 5);
    // Run once, since this one is for its peak memory; the seconds are shown in the figure but not
    // judged.
    const ChildRun big = runChild({viewer, "--xlsx", "1", year, bigBook});
    // The window's peak is taken in a process of its own, on the same file, so the two peaks can
    // be compared directly.
    const ChildRun shown = runChild({QCoreApplication::applicationFilePath(), "--show-and-export",
                                     year, "--rows", QString::number(kYearRows)});
    for (const QString &file : {week, year, book, bigBook, floorBook, peerBook})
        QFile::remove(file);
    // `floor.medianA` is the viewer's own time, the first side of the pairs with the floor. It
    // serves as the workbook's time in the first figure and again in the one against --csv.
    return {
        {"--xlsx of a week at \"10 second\" (60,480 rows, 6 channels), median over the pairs below",
         fmt(floor.medianA, 2) + " s", "<= 2 s", floor.ok() && floor.medianA <= 2, "xlsx"},
        {"The same / its floor: tc8018-xlsxfloor writing the same cells with libxlsxwriter "
         "directly, in turn (A B A B)",
         floor.text(), "<= 1.2", floor.ok() && floor.median <= 1.2, "xlsx"},
        {"The same / its peer: Python's xlsxwriter in constant memory (bench/xlsx_peer.py) "
         "writing the same cells, in turn (A B A B)",
         peer.text(), "<= 0.5", peer.ok() && peer.median <= 0.5, "xlsx"},
        {"The same against --csv of that run (median of 5; a zip of XML against plain text)",
         QString("%1 x (--csv %2 s)")
             .arg(fmt(floor.medianA / csv.seconds, 1), fmt(csv.seconds, 2)),
         "(reference)", floor.ok() && csv.status == 0, "xlsx"},
        {"Peak memory of --xlsx on a run of 2 million rows, against the window showing and "
         "exporting it",
         QString("%1 MiB in %2 s (the window %3 MiB)")
             .arg(fmt(big.peakMiB, 1), fmt(big.seconds, 1), fmt(shown.peakMiB, 1)),
         "<= the window", big.status == 0 && shown.status == 0 && big.peakMiB <= shown.peakMiB,
         "xlsx"},
    };
}

// Waits without blocking, so windows go on reading and painting. The precise timer matters for the
// 10 s between followed rows, where a coarse one may be off by 5 per cent, half a second.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Alarm limits on the generated runs' channels: Vin 0 climbing to 850 °C, Vin 6 stepping
// between 4 and 20 mA every 500 rows, the others watched without being crossed.
AlarmSettings benchLimits()
{
    AlarmSettings limits;
    // The ripple takes channel 0 up to 853 at most: above this warning again and again, but never
    // up to the critical limit of 860. It starts at 50, which keeps it above the low limit of 40.
    limits.channels[0].warningHigh = 852;
    limits.channels[0].criticalHigh = 860;
    limits.channels[0].warningLow = 40;
    limits.channels[0].hysteresis = 1;
    limits.channels[0].delayRows = 3;
    // Channel 1 stays within 580 to 620, channel 2 within 24 to 26, channel 3 within 0.5 of zero
    // and channel 7 within -15 to -5, so their limits are judged on the rows without being
    // reached.
    limits.channels[1].criticalHigh = 700;
    limits.channels[2].warningLow = 0;
    limits.channels[3].criticalHigh = 0.9;
    limits.channels[6].warningHigh = 19;
    limits.channels[7].criticalLow = -20;
    return limits;
}

// Keeps the limits for a file's test name, as the window does after Alarms > Limits; an
// empty set of limits leaves the defaults, the two alarms without limits.
void keepLimits(const QString &path, const QString &testName, const AlarmSettings &limits)
{
    // The limits are kept under the file's path and the test name together, so `testName` has to
    // be the name that was given to writeRun for the run.
    limits.store(*ViewerSettings::open(), path, testName);
}

// A `loggerCpuPerHour` of 0 means that no measured value was given, and 2 s an hour is the bound
// instead. alarmFollowFigures calls this twice, with and without limits, and each call writes the
// file anew.
std::vector<Figure> followFigures(const QString &work, int minuteMs, double loggerCpuPerHour,
                                  const AlarmSettings &limits = AlarmSettings())
{
    const QString path = work + "/follow-8018.txt";
    QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the followed file", file.errorString(), "-", false}};
        writeRun(file, "a week so far", 60480, when, false);
    }
    // Stored before the window opens the file, so that they are there from its first look at the
    // run.
    keepLimits(path, "a week so far", limits);
    ViewerWindow window;
    window.openFile(path);
    window.show();
    Clock::time_point lastPaint;
    // Set while a row is awaited and null otherwise, so a paint at another time notes its moment
    // and ends no loop.
    QEventLoop *waiting = nullptr;
    QObject::connect(window.chartWidget(), &ChartWidget::painted, [&] {
        lastPaint = Clock::now();
        if (waiting)
            waiting->quit();
    });
    // Time for the window to read the week and settle, so that the first row finds it following.
    runEventLoopFor(1500);

    // One row every 10 s, as the logger writes them at "10 second".
    std::vector<double> latencies;
    // The first row widens the view to leave room after the run's end, which draws the
    // whole chart again; the processor is measured over the rows after it.
    const int rows = 1 + std::max(3, minuteMs / 10000);
    double cpuBefore = 0;
    auto started = Clock::now();
    bool allShown = true;
    for (int i = 0; i < rows; ++i) {
        // Both the processor time and the clock start again at the second row, so the first one is
        // left out of the processor figure, though its latency still counts.
        if (i == 1) {
            cpuBefore = processCpuSeconds();
            started = Clock::now();
        }
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return {{"Append to the followed file", file.errorString(), "-", false}};
        const qsizetype before = window.chartWidget()->chart().x.size();
        // The values lie within the limits of benchLimits, so with limits on the rows are judged
        // but raise no alarm of their own. `when` does not move on, and all the appended rows
        // carry the same minute.
        file.write(when.toString("MM/dd/yyyy,HH:mm").toLatin1()
                   + ",+0850.0,+0600.0,+0025.0,"
                     "+0.5000,,,+04.000,-0010.0\r\n");
        file.close();
        // Taken after the close, which is when the buffered row has surely been handed to the
        // system.
        const auto appended = Clock::now();
        // Equal to `appended` means "not painted since the row was written"; the loop below relies
        // on that.
        lastPaint = appended;
        // Shown: the chart holds the row and has been painted since.
        QEventLoop loop;
        // Ends the wait when no paint comes at all, as exec would otherwise not return to have the
        // 3 s checked.
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        waiting = &loop;
        while ((window.chartWidget()->chart().x.size() == before || lastPaint == appended)
               && Clock::now() - appended < std::chrono::seconds(3)) {
            // A paint that came while the chart did not yet hold the row says nothing about it, so
            // its time is dropped and the next paint is awaited.
            if (window.chartWidget()->chart().x.size() == before)
                lastPaint = appended;
            loop.exec();
        }
        // `loop` ends with this round, and a paint during the pause below must not reach it
        // through the pointer.
        waiting = nullptr;
        const bool shown = window.chartWidget()->chart().x.size() > before;
        // A row that never came can leave a latency of 0, which looks perfect in the list. The
        // figure therefore needs this flag besides the worst time.
        allShown = allShown && shown;
        latencies.push_back(
            std::chrono::duration<double, std::milli>(lastPaint - appended).count());
        // The rows are timed from `started` and not from each other, so latencies do not add up:
        // rows 1, 2 and 3 are written at about 0, 10 and 20 s. A row that is late already gets a
        // wait of 0.
        const auto next = started + std::chrono::milliseconds(10000 * std::max(1, i));
        runEventLoopFor(int(std::max<qint64>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count())));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // 0.03 s of processor in 60 s are 1.8 s an hour. The pause after the last row is part of the
    // time, so six rows stand for a full 60 s.
    const double cpuPerHour = (processCpuSeconds() - cpuBefore) / seconds * 3600;
    QFile::remove(path);
    const double worst = *std::max_element(latencies.begin(), latencies.end());
    return {
        {QString("A row appended to a followed week-long run, on screen: worst of %1").arg(rows),
         fmt(worst, 0) + " ms", "<= 1000 ms", allShown && worst <= 1000},
        {"Processor per hour while following one row per 10 s", fmt(cpuPerHour, 2) + " s",
         loggerCpuPerHour > 0
             ? QString("<= %1 s (the logger's scan, measured above)").arg(fmt(loggerCpuPerHour))
             : QString("<= 2 s (the logger's own target)"),
         cpuPerHour <= (loggerCpuPerHour > 0 ? loggerCpuPerHour : 2.0)}};
}

// Following the same file with limits on every channel, against following it without:
// the processor of each, measured one after the other in this run.
std::vector<Figure> alarmFollowFigures(const QString &work, int minuteMs)
{
    const std::vector<Figure> without = followFigures(work, minuteMs, 0);
    const std::vector<Figure> with = followFigures(work, minuteMs, 0, benchLimits());
    // Takes the number back out of the text of the last figure, "1.80 s" giving 1.80. The
    // processor figure therefore has to stay last in followFigures and begin with its number.
    auto cpu = [](const std::vector<Figure> &f) {
        return f.back().value.section(' ', 0, 0).toDouble();
    };
    // 0 stands for a comparison that could not be made, also when followFigures came back with an
    // error text in place of a number, and the figure fails on it.
    const double ratio = cpu(without) > 0 ? cpu(with) / cpu(without) : 0;
    return {{"Processor per hour while following one row per 10 s, with limits on all seven "
             "channels / without",
             QString("%1 s / %2 s = %3").arg(fmt(cpu(with)), fmt(cpu(without)), fmt(ratio)),
             "<= 1.2", ratio > 0 && ratio <= 1.2}};
}

// A week-long run judged after the fact, by the program: --check and the --alarms listing.
std::vector<Figure> alarmWeekFigures(const QString &viewer, const QString &work)
{
    const QString path = work + "/alarm-week-8018.txt";
    const QString limits = work + "/alarm-week.ini";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the week", file.errorString(), "-", false}};
        QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
        writeRun(file, "a week at 10 second", 60480, when);
        QString error;
        // The limits go to the child programs as a file named on the command line, not through the
        // settings that keepLimits writes.
        if (!benchLimits().saveFile(limits, &error))
            return {{"Write the limits file", error, "-", false}};
    }
    std::vector<double> check, listing;
    int worstStatus = 0;
    for (int i = 0; i < 5; ++i) {
        const ChildRun c = runChild({viewer, "--check", path, "--limits", limits});
        // Both commands judge the same file with the same limits in turn, and what is timed is the
        // whole program from start to exit.
        const ChildRun a = runChild({viewer, "--alarms", "1", path, "--limits", limits});
        check.push_back(c.seconds);
        listing.push_back(a.seconds);
        // --check judged it (0 to 2) rather than failing to (3).
        const bool judged = WIFEXITED(c.status) && WEXITSTATUS(c.status) <= 2;
        // --check may exit with 0, 1 or 2 and still have done its work, while the listing has to
        // exit with 0. A child that could not be started has the status -1, which WIFEXITED does
        // not accept.
        worstStatus = std::max({worstStatus, judged ? 0 : 1, a.status});
    }
    // Counted in this process after the timing. The number goes into the figure's text, to show
    // how much there was to find, and is not compared with what the programs reported.
    const int alarms =
        int(AlarmTracker::judgeRun(
                RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr),
                benchLimits())
                .size());
    QFile::remove(path);
    QFile::remove(limits);
    // The worst of the five is held against the bound, and the median is there for the reader.
    const double worstCheck = *std::max_element(check.begin(), check.end());
    const double worstListing = *std::max_element(listing.begin(), listing.end());
    return {{QString("--check of a week at \"10 second\" (60,480 rows, 7 channels, limits on all, "
                     "%1 alarms), worst of 5 (median %2 s)")
                 .arg(alarms)
                 .arg(fmt(median(check), 3)),
             fmt(worstCheck, 3) + " s", "<= 1 s", worstStatus == 0 && worstCheck <= 1},
            {QString("--alarms listing of the same week, worst of 5 (median %1 s)")
                 .arg(fmt(median(listing), 3)),
             fmt(worstListing, 3) + " s", "<= 1 s", worstStatus == 0 && worstListing <= 1}};
}

// From a row that starts or ends an alarm reaching the file to the notification service
// on the session bus being handed the notification, while a week-long run is followed.
std::vector<Figure> notificationFigures(const QString &work, const QString &server)
{
    // The figure fails here and is not left out, so a run without a bus cannot pass for a complete
    // one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || server.isEmpty())
        return {{"A row starting an alarm to its desktop notification",
                 "no session bus or --notification-server: run under dbus-run-session", "-",
                 false}};
    QProcess service;
    QList<Clock::time_point> seen;
    bool ready = false;
    QObject::connect(&service, &QProcess::readyReadStandardOutput, [&] {
        // One signal can bring several lines, so all the complete ones are taken. After the
        // "ready" line each line stands for one notification, dated when it is read here.
        while (service.canReadLine()) {
            if (service.readLine().startsWith("ready"))
                ready = true;
            else
                seen << Clock::now();
        }
    });
    service.start(server, QStringList());
    // Waits at most 100 times 50 ms, 5 s, and gives up at once when the program has ended or could
    // not be started.
    for (int i = 0; i < 100 && !ready && service.state() != QProcess::NotRunning; ++i)
        runEventLoopFor(50);
    if (!ready)
        return {{"Start the test notification service", service.errorString(), "-", false}};

    const QString path = work + "/notify-8018.txt";
    QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {{"Generate the followed file", file.errorString(), "-", false}};
        writeRun(file, "a week so far", 60480, when, false);
    }
    AlarmSettings limits;
    // The generated run does not go above 853, so no alarm is active when the first row is
    // appended.
    limits.channels[0].warningHigh = 900;
    keepLimits(path, "a week so far", limits);
    ViewerWindow window;
    window.openFile(path);
    window.show();
    runEventLoopFor(1500);

    // Each row crosses the limit, one way or the other: every row is an alarm's start or end.
    constexpr int kRows = 8;
    std::vector<double> latencies;
    for (int i = 0; i < kRows; ++i) {
        QFile file(path);
        if (!file.open(QIODevice::Append))
            return {{"Append to the followed file", file.errorString(), "-", false}};
        // Even rows write 950 and odd ones 850, either side of the limit of 900, which makes four
        // starts and four ends.
        file.write(when.toString("MM/dd/yyyy,HH:mm").toLatin1()
                   + (i % 2 == 0 ? ",+0950.0" : ",+0850.0")
                   + ",+0600.0,+0025.0,+0.5000,,,+04.000,-0010.0\r\n");
        file.close();
        const auto appended = Clock::now();
        // The count can be taken after the write, because lines from the service are read in the
        // event loop and that has not run since.
        const qsizetype before = seen.size();
        // The steps of 5 ms do not blur the result: the moment was noted when the line was read,
        // not when this loop looks.
        while (seen.size() == before && Clock::now() - appended < std::chrono::seconds(3))
            runEventLoopFor(5);
        // A row without a notification counts as 3000 ms, well above the bound, so a single
        // missing one fails the figure.
        latencies.push_back(
            seen.size() > before
                ? std::chrono::duration<double, std::milli>(seen.last() - appended).count()
                : 3000.0);
        // Keeps the rows apart, so that a straggler is counted before the next row's `before` and
        // not taken for its answer.
        runEventLoopFor(1000);
    }
    service.kill();
    service.waitForFinished(3000);
    QFile::remove(path);
    const double worst = *std::max_element(latencies.begin(), latencies.end());
    return {{QString("A row starting or ending an alarm, to the notification service on the "
                     "session bus, following a week-long run: worst of %1 (median %2 ms)")
                 .arg(kRows)
                 .arg(fmt(median(latencies), 0)),
             fmt(worst, 0) + " ms", "<= 1000 ms", worst <= 1000}};
}

// The logger core against the simulated module in virtual time: a run of some hours at
// "10 second" on three channels, left as a data file for the README's chart.
bool writeSimulatedRun(const QString &out, int hours)
{
    // Nothing here waits for real hours: the rig's clock is moved by hand, and the logger writes
    // the rows that fall due.
    LoggerRig rig;
    rig.port.recordSends = false;
    rig.window.recordStatus = false;
    rig.window.name = QStringLiteral("furnace 2, door side");
    rig.window.ranges[0] = QStringLiteral("Type K");
    rig.window.ranges[1] = QStringLiteral("Type J");
    rig.window.ranges[3] = QStringLiteral("+/- 1V");
    rig.click();
    // Widened before the multiplication, since as plain int the milliseconds would overflow from
    // 597 hours on. The click before this starts the run, and the one after it stops it.
    rig.time.advance(qint64(hours) * 3600 * 1000);
    rig.click();
    // QFile::copy does not replace a file that exists, so an older one has to go first.
    QFile::remove(out);
    return QFile::copy(rig.dataPath(), out);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QApplication is made, which chooses its platform then. A value from
    // outside is kept, so the windows can be measured on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The limits the benchmark keeps go to a settings file of its own, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCommandLineParser parser;
    parser.addOption({"view", "The tc8018-view program.", "path"});
    parser.addOption({"work", "A folder for the generated files.", "path"});
    parser.addOption({"minute-ms", "How long to follow a file.", "ms", "60000"});
    parser.addOption({"figure",
                      "Only this figure: big-file, year-run, choose-run, commas, week, xlsx, "
                      "export, follow, alarm-week, alarm-follow, notify.",
                      "name"});
    parser.addOption({"notification-server", "A test notification service to start.", "path"});
    parser.addOption({"logger-cpu-per-hour", "The logger's processor per hour of logging.", "s"});
    parser.addOption({"simulated-run", "Only write a simulated run to this file.", "path"});
    parser.addOption({"hours", "Length of the simulated run.", "hours", "3"});
    parser.addOption({"show-and-export", "Only show this file and export its run.", "path"});
    parser.addOption({"rows", "The rows of the run to show.", "count", "1"});
    parser.process(app);
    // The two modes that end here come before any figure: the first is how this program runs
    // itself as a child, and its process must do nothing besides the one file.
    if (parser.isSet("show-and-export"))
        return showAndExport(parser.value("show-and-export"), parser.value("rows").toLongLong());
    if (parser.isSet("simulated-run"))
        return writeSimulatedRun(parser.value("simulated-run"), parser.value("hours").toInt()) ? 0
                                                                                               : 1;
    const QString work = parser.value("work").isEmpty() ? QDir::tempPath() : parser.value("work");
    const QString viewer = parser.value("view");
    const QString only = parser.value("figure");

    std::vector<Figure> figures;
    // Gives the group's name to the figures that carry none. One that names its group itself keeps
    // it, and an error figure returned early by a group gets its name here.
    auto add = [&](const char *name, std::vector<Figure> more) {
        for (Figure &f : more) {
            if (f.figure.isEmpty())
                f.figure = QString::fromLatin1(name);
            figures.push_back(std::move(f));
        }
    };
    // Without --figure all the groups run, in this order. Each one generates its own files in the
    // work folder, so any of them can be run alone.
    if (only.isEmpty() || only == "big-file")
        add("big-file", bigFileFigures(viewer, work));
    if (only.isEmpty() || only == "year-run")
        add("year-run", yearRunFigures(viewer, work));
    if (only.isEmpty() || only == "choose-run")
        add("choose-run", chooseRunFigures(work));
    if (only.isEmpty() || only == "commas")
        add("commas", commasFigures(viewer, work));
    if (only.isEmpty() || only == "week")
        add("week", weekFigures(viewer, work));
    if (only.isEmpty() || only == "xlsx")
        add("xlsx", xlsxFigures(viewer, work));
    if (only.isEmpty() || only == "export")
        add("export", windowExportFigures(viewer, work));
    // With no --logger-cpu-per-hour the empty text converts to 0, for which followFigures uses its
    // own bound of 2 s.
    if (only.isEmpty() || only == "follow")
        add("follow", followFigures(work, parser.value("minute-ms").toInt(),
                          parser.value("logger-cpu-per-hour").toDouble()));
    if (only.isEmpty() || only == "alarm-week")
        add("alarm-week", alarmWeekFigures(viewer, work));
    if (only.isEmpty() || only == "alarm-follow")
        add("alarm-follow", alarmFollowFigures(work, parser.value("minute-ms").toInt()));
    if (only.isEmpty() || only == "notify")
        add("notify", notificationFigures(work, parser.value("notification-server")));

    // The command is printed with paths relative to the current folder, so it can be repeated from
    // there.
    const QString command = QStringLiteral("%1 --view %2 --work %3")
                                .arg(QDir().relativeFilePath(QCoreApplication::applicationFilePath()),
                                     QDir().relativeFilePath(viewer), QDir().relativeFilePath(work));
    // The exit code follows what printFigures returns, 0 for true, so a script can act on the
    // result without reading the table.
    return printFigures("Viewer figure", figures, command) ? 0 : 1;
}
