// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "RecoveryFigures.h"

#include "FakeWindow.h"
#include "ScanLengths.h"
#include "core/Logger.h"
#include "log/LogFile.h"
#include "module/SystemSerialPort.h"
#include "platform/SystemTimeSource.h"
#include "sim/PtyModule.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QString fmt(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The real timers and serial port, scans back to back, the module in this process on a
// pseudo-terminal behind a link: pulled out for 2 to 3 s at varied points of the scan,
// each time the time from the device being back to the first byte the module receives.
std::vector<double> backToFirstCommandMs(const QString &workDir, int returns)
{
    // The log files on a memory file system where there is one: a row synced to a busy
    // disk between channel 7 and channel 0 is no part of the port's return.
    const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir dir((shm ? QStringLiteral("/dev/shm") : workDir) + "/tc8018-recovery-XXXXXX");
    const QString link = dir.filePath("usb-8018-if00");
    PtyModule module;
    module.setLinkPath(link);
    module.open();
    FakeWindow window;
    window.ranges.fill("Type K");
    window.rate = "none of the rates"; // no end-of-scan wait, in which no command is due
    window.recordStatus = false;
    SystemTimeSource timers;
    SystemSerialPort port({{1, link}});
    Logger logger(port, timers,
                  {dir.filePath("derider/data/8018.txt"), dir.filePath("derider/backup/8018.bak")},
                  &window);
    window.attach(logger);
    window.Form_Load();
    window.Command1_Click();
    runFor(1500);

    std::vector<double> ms;
    for (int i = 0; i < returns; ++i) {
        module.hangUp();
        runFor(2000 + 389 * (i % 3) + 97 * i);
        QEventLoop firstByte;
        const auto connection =
            QObject::connect(&module, &PtyModule::bytesReceived, &firstByte, &QEventLoop::quit);
        module.open();
        const Clock::time_point back = Clock::now();
        QTimer::singleShot(5000, &firstByte, &QEventLoop::quit);
        firstByte.exec();
        QObject::disconnect(connection);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - back).count());
        runFor(1200);
    }
    window.Command1_Click();
    return ms;
}

constexpr int kWeekRows = int(7 * 24 * 3600 * 1000LL / kTenSecondPeriodMs) + 1; // at "10 second"

} // namespace

// A failing file keeps the rows a week at "10 second" gives: the resident growth, and
// the kept text.
int keptProbe(const QString &workDir)
{
    const int rows = kWeekRows;
    QTemporaryDir dir(workDir + "/kept-XXXXXX");
    QDir().mkpath(dir.filePath("8018.txt")); // a folder where the file should be
    LogFile file(dir.filePath("8018.txt"));
    const QByteArray row = "12/18/2026,09:00,+0025.1,+0025.1,+0025.1,+0025.1,+0025.1,+0025.1,"
                           "+0025.1,+0025.1\r\n";
    const qint64 before = residentKiB();
    for (int i = 0; i < rows; ++i)
        static_cast<void>(file.append(row)); // fails: the file keeps the rows
    const qint64 after = residentKiB();
    std::printf("%lld %lld %d\n", (after - before) * 1024, file.keptBytes(), file.keptLines());
    return 0;
}

std::vector<Figure> recoveryFigures(const QString &self, const QString &workDir)
{
    const std::vector<double> back = backToFirstCommandMs(workDir, 8);
    const double worst = *std::max_element(back.begin(), back.end());
    const double middle = median(back);

    const int week = kWeekRows;
    const int weekBackToBack = int(7 * 24 * 3600 * 1000LL / (8 * 1060 + 1)) + 1;
    QProcess probe;
    probe.start(self, {"--kept-probe", workDir});
    probe.waitForFinished(60000);
    const QList<QByteArray> out = probe.readAllStandardOutput().trimmed().split(' ');
    const double resident = out.value(0).toDouble();
    const double lines = std::max(1.0, out.value(2).toDouble());
    const struct {
        double bytesPerLine, textPerLine, weekMiB;
    } cost{resident / lines, out.value(1).toDouble() / lines, resident / (1 << 20)};
    return {
        {QStringLiteral("Device back to the first command sent on it, worst of %1 returns "
                        "(median %2 ms)")
             .arg(back.size())
             .arg(fmt(middle, 0)),
         fmt(worst, 1) + " ms",
         "<= 1063 ms (one channel step of 1060 ms, the 1 ms end-of-scan wait, 2 ms lateness)",
         worst <= 1063, "recovery"},
        {"Memory per kept line of a failing file, a row of 8 readings",
         QStringLiteral("%1 bytes (%2 bytes of text)")
             .arg(fmt(cost.bytesPerLine, 1), fmt(cost.textPerLine, 0)),
         "(reference)", true, "recovery"},
        {QStringLiteral("Memory for a week of kept rows at \"10 second\" (%1 rows); the bound "
                        "of %2 lines covers a week of scans back to back (%3)")
             .arg(week)
             .arg(LogFile::kMaxKeptLines)
             .arg(weekBackToBack),
         fmt(cost.weekMiB, 2) + " MiB", "<= 16 MiB",
         cost.weekMiB <= 16 && LogFile::kMaxKeptLines >= weekBackToBack, "recovery"},
    };
}
