// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-view: shows, exports and follows the runs of a tc8018 log file.
#include "ChartPainter.h"
#include "CheckCommand.h"
#include "ConsolePlatform.h"
#include "ImageExport.h"
#include "ViewerWindow.h"
#include "platform/PlatformMapping.h"
#include "viewlog/ChartData.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunListing.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr char kUsage[] = "usage: tc8018-view [FILE]\n"
                          "       tc8018-view --list FILE\n"
                          "       tc8018-view --csv N FILE\n"
                          "       tc8018-view --image N FILE OUT.png|OUT.pdf|OUT.svg\n"
                          "       tc8018-view --check FILE --limits LIMITS.ini [--run N]\n"
                          "       tc8018-view --alarms N FILE [--limits LIMITS.ini]\n"
                          "Without FILE the window opens the logger's data file.\n";
constexpr QSize kImageSize(1280, 720);

int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "tc8018-view: %s\n", qPrintable(message));
    return code;
}

struct Scanned {
    LogScanner::Result scan;
    QString problem;
};

Scanned scan(const QString &path)
{
    Scanned result{LogScanner::scanFile(path), QString()};
    if (!result.scan.error.isEmpty())
        result.problem = QStringLiteral("cannot read %1: %2").arg(path, result.scan.error);
    return result;
}

// The run numbered `text` in the file, or a message saying why there is none.
const RunSummary *pickRun(const Scanned &scanned, const QString &text, const QString &path,
                          QString *problem)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > scanned.scan.runs.size()) {
        *problem = QStringLiteral("no run %1 in %2: it holds runs 1 to %3")
                       .arg(text, path)
                       .arg(scanned.scan.runs.size());
        if (scanned.scan.runs.isEmpty())
            *problem = QStringLiteral("no run %1 in %2: it holds no runs").arg(text, path);
        return nullptr;
    }
    return &scanned.scan.runs[number - 1];
}

int commandLine(const QStringList &args)
{
    const QString mode = args.value(1);
    const int fileAt = mode == QLatin1String("--list") ? 2 : 3;
    const int wanted = mode == QLatin1String("--image") ? 5 : fileAt + 1;
    if (args.size() != wanted) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString path = args[fileAt];
    const Scanned scanned = scan(path);
    if (!scanned.problem.isEmpty())
        return fail(scanned.problem);
    if (mode == QLatin1String("--list")) {
        std::fputs(RunListing::table(scanned.scan).toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : fail(QStringLiteral("cannot write the list"));
    }
    QString problem;
    const RunSummary *run = pickRun(scanned, args[2], path, &problem);
    if (!run)
        return fail(problem);
    const RunData data = RunParser::readRun(path, *run, &problem);
    if (!problem.isEmpty())
        return fail(QStringLiteral("cannot read run %1 from %2: %3").arg(args[2], path, problem));
    if (mode == QLatin1String("--csv")) {
        const QByteArray csv = runAsCsv(data);
        makeStandardOutputBinary();
        if (std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout) != size_t(csv.size())
            || std::fflush(stdout) != 0)
            return fail(QStringLiteral("cannot write the CSV to standard output"));
        return 0;
    }
    const ChartData chart = ChartData::forRun(data);
    const auto [x0, x1] = ChartPainter::fullRange(chart);
    const QString out = args[4];
    if (!saveChartImage(out, chart, x0, x1, kImageSize, data.summary, &problem))
        return fail(QStringLiteral("cannot write %1: %2").arg(out, problem));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString first = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Alarms without a window: these parse their own arguments.
    if (first == QLatin1String("--check") || first == QLatin1String("--alarms")) {
        QCoreApplication app(argc, argv);
        return first == QLatin1String("--check") ? CheckCommand::check(app.arguments())
                                                 : CheckCommand::alarms(app.arguments());
    }
    if (first == QLatin1String("--list") || first == QLatin1String("--csv")) {
        QCoreApplication app(argc, argv);
        return commandLine(app.arguments());
    }
    if (first == QLatin1String("--image")) {
        // Scripts and cron jobs have no display: draw without one. Windows' own platform
        // needs none, and brings the system's fonts.
#ifndef Q_OS_WIN
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        QGuiApplication app(argc, argv);
        return commandLine(app.arguments());
    }
    if (first.startsWith(QLatin1String("--")) || argc > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    releaseOwnConsole();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tc8018-view"));
    QApplication::setDesktopFileName(QStringLiteral("tc8018-view"));
    ViewerWindow window;
    window.openFile(
        argc > 1
            ? app.arguments().at(1)
            : PlatformMapping::fromEnvironment(QProcessEnvironment::systemEnvironment()).dataFile);
    window.show();
    return app.exec();
}
