// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-sim: the simulated module on a pseudo-terminal. Prints the device to open.
#include "sim/PtyModule.h"

#include <QCommandLineParser>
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

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool catchSignals(QCoreApplication &app, PtyModule &module)
{
    if (::pipe(g_signalPipe) != 0)
        return false;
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

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated 8018 input module at address 01 on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Make a symbolic link to the device at <path>."),
                                  QStringLiteral("path"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption silentFor(
        QStringLiteral("silent-for"),
        QStringLiteral("Answer nothing for <ms> milliseconds after start, then answer."),
        QStringLiteral("ms"));
    const QCommandLineOption onlyChannel(
        QStringLiteral("only-channel"),
        QStringLiteral("Answer only the read command of channel <n> (0 to 7), nothing else."),
        QStringLiteral("n"));
    const QCommandLineOption late(QStringLiteral("late"),
                                  QStringLiteral("Answer <ms> milliseconds late."),
                                  QStringLiteral("ms"));
    const QCommandLineOption noise(QStringLiteral("noise"),
                                   QStringLiteral("Send <n> noise bytes before every reply."),
                                   QStringLiteral("n"));
    const QCommandLineOption shortReply(QStringLiteral("short"),
                                        QStringLiteral("Send readings cut short."));
    const QCommandLineOption overlong(QStringLiteral("overlong"),
                                      QStringLiteral("Send readings with extra digits."));
    const QCommandLineOption hangUp(QStringLiteral("hang-up-after"),
                                    QStringLiteral("Hang up after <n> readings."),
                                    QStringLiteral("n"));
    const QCommandLineOption outageAfter(
        QStringLiteral("outage-after"),
        QStringLiteral("Hang up <ms> milliseconds after start, or after coming back; the device "
                       "and its link vanish."),
        QStringLiteral("ms"));
    const QCommandLineOption outageFor(
        QStringLiteral("outage-for"),
        QStringLiteral("Come back as a new device on the same link after <ms> (default 3000)."),
        QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption outages(QStringLiteral("outages"),
                                     QStringLiteral("How many times to hang up (default 1)."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption rise(
        QStringLiteral("rise"),
        QStringLiteral("Channel <c>'s value climbs by <step> in its unit with each reading."),
        QStringLiteral("c:step"));
    parser.addOptions({link, silent, silentFor, onlyChannel, late, noise, shortReply, overlong,
                       hangUp, outageAfter, outageFor, outages, rise});
    parser.process(app);

    SimulatorFaults faults;
    faults.silent = parser.isSet(silent) || parser.isSet(silentFor);
    faults.onlyChannel = parser.isSet(onlyChannel) ? parser.value(onlyChannel).toInt() : -1;
    faults.replyDelay = std::chrono::milliseconds(parser.value(late).toInt());
    faults.noiseBytes = parser.value(noise).toInt();
    if (parser.isSet(shortReply))
        faults.replyLength = SimulatorFaults::ReplyLength::Short;
    else if (parser.isSet(overlong))
        faults.replyLength = SimulatorFaults::ReplyLength::Overlong;
    faults.hangUpAfter = parser.isSet(hangUp) ? parser.value(hangUp).toInt() : -1;
    if (parser.isSet(rise)) {
        const QStringList parts = parser.value(rise).split(QLatin1Char(':'));
        bool channelOk = false, stepOk = false;
        faults.risingChannel = parts.value(0).toInt(&channelOk);
        faults.risePerReading = parts.value(1).toDouble(&stepOk);
        if (parts.size() != 2 || !channelOk || !stepOk || faults.risingChannel < 0
            || faults.risingChannel > 7) {
            std::fprintf(stderr, "tc8018-sim: --rise wants a channel 0 to 7 and a step, such "
                                 "as --rise 0:2.5\n");
            return 2;
        }
    }

    PtyModule module(faults);
    if (parser.isSet(link))
        module.setLinkPath(parser.value(link));
    QString error;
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

    if (parser.isSet(silentFor)) {
        QTimer::singleShot(std::chrono::milliseconds(parser.value(silentFor).toInt()),
                           Qt::PreciseTimer, &module, [&module] {
                               module.setSilent(false);
                               std::fprintf(stderr, "tc8018-sim: answering\n");
                           });
    }

    // Each outage begins --outage-after ms after the start or after the last return.
    int outagesLeft = parser.isSet(outageAfter) ? parser.value(outages).toInt() : 0;
    QTimer outage;
    outage.setSingleShot(true);
    outage.setTimerType(Qt::PreciseTimer);
    outage.setInterval(parser.value(outageAfter).toInt());
    const auto outageLength = std::chrono::milliseconds(parser.value(outageFor).toInt());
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

    std::printf("%s\n", qPrintable(module.devicePath()));
    std::fflush(stdout);
    return app.exec();
}
