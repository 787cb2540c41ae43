// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-sim: the simulated module on a pseudo-terminal. Prints the device to open.
#include "sim/PtyModule.h"
#include "sim/SimulatorOptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT only write a byte here; the event loop then removes the link and quits.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed. write() is one of them, so the real work is
// left to the notifier set up in catchSignals().
void onSignal(int)
{
    // The signal may land between a failed call and its check of errno, and write() can change
    // errno, so the old value is put back.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// The pipe and its reader are ready before sigaction() installs the handler, so the handler does
// not meet a descriptor of -1. False when the pipe or either handler cannot be set.
bool catchSignals(QCoreApplication &app, PtyModule &module)
{
    if (::pipe(g_signalPipe) != 0)
        return false;
    // A program started from here does not inherit the pipe. The write end is also non-blocking:
    // on a full pipe write() fails at once instead of hanging in the handler.
    for (const int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&module] {
        if (!module.linkPath().isEmpty())
            QFile::remove(module.linkPath());
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGTERM, &action, nullptr) == 0
           && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tc8018-sim"));

    SimulatorOptions options;
    QString error;
    // Exit status 2 marks bad arguments, 1 a module or signal setup that failed.
    if (!SimulatorOptions::parse(app.arguments(), &options, &error)) {
        std::fprintf(stderr, "tc8018-sim: %s\n", qPrintable(error));
        return 2;
    }
    if (options.help)
        SimulatorOptions::showHelp();

    PtyModule module(options.faults);
    module.setLinkPath(options.linkPath);
    if (!module.open(&error)) {
        std::fprintf(stderr, "tc8018-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (!catchSignals(app, module)) {
        std::fprintf(stderr, "tc8018-sim: cannot catch SIGTERM and SIGINT\n");
        return 1;
    }
    QObject::connect(&module, &PtyModule::hungUp, &app,
                     [] { std::fprintf(stderr, "tc8018-sim: hung up\n"); });
    QObject::connect(&module, &PtyModule::cameBack, &app, [&module] {
        std::fprintf(stderr, "tc8018-sim: back on %s\n", qPrintable(module.devicePath()));
    });

    if (options.silentFor) {
        QTimer::singleShot(*options.silentFor, Qt::PreciseTimer, &module, [&module] {
            module.setSilent(false);
            std::fprintf(stderr, "tc8018-sim: answering\n");
        });
    }

    // Each outage begins --outage-after ms after the start or after the last return.
    int outagesLeft = options.outageAfter ? options.outages : 0;
    QTimer outage;
    outage.setSingleShot(true);
    outage.setTimerType(Qt::PreciseTimer);
    outage.setInterval(options.outageAfter.value_or(std::chrono::milliseconds(0)));
    const std::chrono::milliseconds outageLength = options.outageFor;
    // The count falls as an outage begins, and cameBack restarts the timer while some are left.
    // With outages 2 and outageAfter 5000, the first begins at 5 s and the second 5 s after the
    // return; the count is then 0 and the chain ends.
    QObject::connect(&outage, &QTimer::timeout, &module, [&] {
        --outagesLeft;
        module.hangUpFor(outageLength);
    });
    QObject::connect(&module, &PtyModule::cameBack, &outage, [&] {
        if (outagesLeft > 0)
            outage.start();
    });
    if (outagesLeft > 0)
        outage.start();

    // Without the flush, a piped stdout would hold this line back while exec() runs.
    std::printf("%s\n", qPrintable(module.devicePath()));
    std::fflush(stdout);
    return app.exec();
}
