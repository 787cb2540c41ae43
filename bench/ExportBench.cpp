// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ExportBench.h"

#include "ChartWidget.h"
#include "EventLatencyProbe.h"
#include "ExportJob.h"
#include "ViewerWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// Times the viewer window's exports on a large generated run and turns the timings into figures.
// The run is written to disk and opened in a real window, and no export starts before the chart
// holds every row. A shared helper starts an export, posts probe events to the window while it
// runs and waits for the finished signal. The workbook is then timed in turn with the command
// line, and last of all cancelled part-way. These steps share one output folder, and the final
// check of its contents relies on the files that the earlier exports left there.
constexpr qint64 kRows = 2000000;
constexpr int kPairs = 7;
constexpr std::chrono::milliseconds kPace(10);

QString fmt(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A closed run of `rows` rows at "10 second" on four channels.
bool writeBigRun(const QString &path, qint64 rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block = "Start,export\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                       ",,Type K,Type J,+/- 1V,+/- 20mA,Not Used,Not Used,Not Used,Not Used\r\n";
    QDateTime when(QDate(2025, 1, 6), QTime(8, 0));
    QByteArray stamp;
    char line[128];
    // Six rows share each minute stamp, which gives the 10 second spacing. Row 13, for example, is
    // stamped 08:02 and reads +0013.3, -0091.6, +0.0013 and +17.013.
    for (qint64 i = 0; i < rows; ++i) {
        if (i % 6 == 0) {
            stamp = when.toString(QStringLiteral("MM/dd/yyyy,HH:mm")).toLatin1();
            when = when.addSecs(60);
        }
        const int n =
            std::snprintf(line, sizeof line, "%s,+%04d.%d,-%04d.%d,+0.%04d,+%02d.%03d,,,,\r\n",
                          stamp.constData(), int(i % 900), int(i % 10), int(i * 7 % 1000),
                          int(i % 7), int(i % 10000), int(4 + i % 16), int(i % 1000));
        block.append(line, n);
        // Rows are gathered to just over 1 MiB per write, so memory stays flat however long the
        // run is. What remains after the loop goes out together with the Stop line.
        if (block.size() > (1 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    block += "Stop,export\r\n";
    return file.write(block) == block.size() && file.flush();
}

// Waits for the window's export to end, at most 10 minutes; false when it did not.
bool waitForExport(ViewerWindow &window, ExportJob::Outcome *outcome)
{
    QEventLoop loop;
    bool ended = false;
    const auto connection = QObject::connect(&window, &ViewerWindow::exportFinished, &loop,
                                             [&](const ExportJob::Outcome &o) {
                                                 *outcome = o;
                                                 ended = true;
                                                 loop.quit();
                                             });
    // The loop is the timer's context object, so a timer still pending when this function returns
    // goes away with the loop.
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
    // With no job at this point the loop is not entered and the result is false.
    if (window.exportJob())
        loop.exec();
    QObject::disconnect(connection);
    return ended;
}

// The defaults describe an export that did not start or did not end, and are returned unchanged in
// that case.
struct Timed {
    double seconds = -1;
    double worstAnswerMs = -1;
    bool ok = false;
};

// One export from the window, with an event posted to it every 10 ms meanwhile.
Timed exportInWindow(ViewerWindow &window, const std::function<bool()> &start)
{
    Timed timed;
    // The probe is set up before the export starts, so it also covers the time the window spends
    // inside start().
    EventLatencyProbe probe(window, kPace);
    QElapsedTimer clock;
    clock.start();
    ExportJob::Outcome outcome;
    if (!start() || !waitForExport(window, &outcome))
        return timed;
    timed.seconds = double(clock.nsecsElapsed()) / 1e9;
    timed.worstAnswerMs = probe.worstMs();
    timed.ok = outcome.ok;
    return timed;
}

// Seconds for a whole run of the viewer as a child process, its start included. A timeout after 10
// minutes, a crash or a non-zero exit code gives -1, which makes interleavedPairs drop the pair.
double commandSeconds(const QString &viewer, const QStringList &args)
{
    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(viewer, args);
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

std::vector<Figure> windowExportFigures(const QString &viewer, const QString &work)
{
    const QString log = work + "/export-8018.txt";
    if (!writeBigRun(log, kRows))
        return {{"Generate the run for the window's exports", "cannot write " + log, "-", false}};
    const QString out = work + "/export-out";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString book = out + "/run.xlsx", csv = out + "/run.csv", png = out + "/run.png";

    ViewerWindow window;
    window.openFile(log);
    window.show();
    QElapsedTimer opening;
    opening.start();
    while (window.chartWidget()->chart().x.size() != kRows && opening.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (window.chartWidget()->chart().x.size() != kRows)
        return {{"Open the run for the window's exports", "not shown within 300 s", "-", false}};

    const Timed workbook = exportInWindow(window, [&] { return window.exportWorkbookTo(book); });
    const Timed text =
        exportInWindow(window, [&] { return window.exportCsvTo(csv, CsvStyle::plain()); });
    const Timed image = exportInWindow(window, [&] { return window.saveImageTo(png); });

    // The window's workbook against --xlsx of the same run, in turn.
    const PairedRatio pairs = interleavedPairs(
        [&] {
            const Timed inWindow =
                exportInWindow(window, [&] { return window.exportWorkbookTo(book); });
            return inWindow.ok ? inWindow.seconds : -1.0;
        },
        [&] {
            return commandSeconds(viewer, {"--xlsx", "1", log, out + "/command.xlsx"});
        },
        kPairs);

    // Cancel once a quarter of the rows is written, over a workbook that is there already.
    const QByteArray before = "the workbook of last week\n";
    QFile old(book);
    const bool oldWritten = old.open(QIODevice::WriteOnly | QIODevice::Truncate)
                            && old.write(before) == before.size() && old.flush();
    old.close();
    double cancelMs = -1;
    bool nothingLeft = false;
    if (oldWritten && window.exportWorkbookTo(book)) {
        // The loop also ends when the job goes away before 500,000 rows are done. The wait below
        // then reports no cancelled outcome, cancelMs stays at -1 and the figure fails.
        while (window.exportJob() && window.exportJob()->rowsDone() < kRows / 4)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QElapsedTimer clock;
        clock.start();
        window.cancelExport();
        ExportJob::Outcome outcome;
        if (waitForExport(window, &outcome) && outcome.cancelled) {
            cancelMs = double(clock.nsecsElapsed()) / 1e6;
            // The old workbook must be unchanged byte for byte, and the folder must hold just the
            // four files made so far. Hidden files are listed too, so a leftover whose name starts
            // with a dot would show up. The expected names are in the sorted order that entryList
            // gives.
            QFile again(book);
            nothingLeft = again.open(QIODevice::ReadOnly) && again.readAll() == before
                          && QDir(out).entryList(QDir::Files | QDir::Hidden)
                                 == QStringList({"command.xlsx", "run.csv", "run.png", "run.xlsx"});
        }
    }
    QDir(out).removeRecursively();
    QFile::remove(log);

    const auto answer = [](const Timed &t, const QString &what) {
        // A failed export leaves the worst answer at -1, which is below the limit of 100, so t.ok
        // has to be tested as well.
        return Figure{
            QString("The window's worst answer to an event posted every 10 ms while it "
                    "exports the 2-million-row run as %1")
                .arg(what),
            QString("%1 ms (the export %2 s)").arg(fmt(t.worstAnswerMs, 1), fmt(t.seconds, 1)),
            "<= 100 ms", t.ok && t.worstAnswerMs <= 100, "export"};
    };
    // The ratio passes only when all seven pairs ran; a single dropped pair fails it, however good
    // the median of the others is.
    return {
        answer(workbook, "a workbook"),
        answer(text, "CSV"),
        answer(image, "an image (PNG)"),
        {"The workbook's time in the window / --xlsx of the same run, in turn (A B A B), the "
         "median of the pairwise ratios",
         pairs.text(), "<= 1.1", pairs.pairs == kPairs && pairs.median <= 1.1, "export"},
        {"Cancel of the window's workbook at a quarter of the rows, to the window idle with "
         "nothing left on disk (the old workbook as it was, no temporary file)",
         cancelMs < 0 ? QString("did not cancel") : QString("%1 ms").arg(fmt(cancelMs, 1)),
         "<= 1000 ms, nothing left", cancelMs >= 0 && cancelMs <= 1000 && nothingLeft, "export"},
    };
}
