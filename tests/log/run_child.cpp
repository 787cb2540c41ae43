// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// A logger in a process of its own, for tests that end it from outside: it starts a run
// on the log files under ROOT, writes the run's first row, prints "running" and waits.
#include "FakeWindow.h"
#include "SimulatedSerialPort.h"
#include "VirtualTime.h"
#include "core/Logger.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: run_child ROOT\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    VirtualTime time;
    FakeWindow window;
    SimulatedSerialPort port(time);
    Logger logger(port, time,
                  {root + QStringLiteral("/derider/data/8018.txt"),
                   root + QStringLiteral("/derider/backup/8018.bak")},
                  &window);
    window.attach(logger);
    window.Form_Load();
    window.ranges[0] = QStringLiteral("Type K");
    window.Command1_Click();
    if (!logger.state().isRunning()
        || !time.advanceUntil([&] { return window.readingWrites >= kChannelCount; }, 60000)
        || !logger.waitForLog()) {
        std::printf("not running: %s\n", qPrintable(window.problems.join(QLatin1Char(' '))));
        return 1;
    }
    std::printf("running\n");
    std::fflush(stdout);
    std::getchar(); // until the test kills this process or closes its input
    return 0;
}
