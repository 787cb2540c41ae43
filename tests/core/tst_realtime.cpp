// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "FakeWindow.h"
#include "LoggerRig.h"
#include "RealTimeRig.h"
#include "TestFiles.h"
#include "core/Logger.h"
#include "module/SystemSerialPort.h"
#include "platform/SystemTimeSource.h"
#include "sim/PtyModule.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

// The program's own timers and serial port against the simulated module on a
// pseudo-terminal, in real time.
class TestRealTime : public QObject {
    Q_OBJECT
private slots:
    void aScanOnRealTimersAndARealPort();
};

void TestRealTime::aScanOnRealTimersAndARealPort()
{
    RealTimeRig rig;
    if (!rig.logger)
        QSKIP(qPrintable("no pseudo-terminal here: " + rig.error));
    QVERIFY_LOG_FOLDER(rig.folder);
    const LogFolder &folder = rig.folder;
    FakeWindow &window = rig.window;
    Logger &logger = *rig.logger;
    window.ranges[0] = "Type K";
    window.ranges[5] = "+/- 1V";
    window.rate = "as fast as it goes"; // no delay: a row after one scan

    window.Command1_Click(); // its last step arms the first timer
    const auto started = std::chrono::steady_clock::now();
    // A plain event loop: QTest's waits sleep between events and would delay the timers.
    QEventLoop loop;
    window.onReadingWrite = [&] {
        if (window.readingWrites == kChannelCount)
            loop.quit();
    };
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(window.readingWrites == kChannelCount, "no row within 15 s of Start");
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(window.lastReadingWrite - started)
            .count();
    window.Command1_Click();
    QVERIFY(logger.waitForLog());

    // 8 x (10 + 1000 + 50) ms and the 1 ms delay, on timers that never fire early; and
    // the chain whole and in order: each channel configured, then read, once, the eight
    // one after the other, before the row (a step lost and caught up, or one fired
    // twice, breaks the order). How late the timers come is the benchmark's to judge.
    QVERIFY2(elapsed >= kScanMs + 1, qPrintable(QString::number(elapsed)));
    QByteArray scan;
    for (int c = 0; c < kChannelCount; ++c) {
        const QByteArray code = c == 0 ? "0F" : c == 5 ? "04" : "05"; // "Not Used" reads as 05
        scan += "%0101" + code + "0600\r#01" + QByteArray::number(c) + "\r";
    }
    QVERIFY2(rig.module.received().startsWith(scan), rig.module.received().constData());
    const QByteArray row = "," + ModuleSimulator::valueFor("0F", 0, 0) + ",,,,,"
                           + ModuleSimulator::valueFor("04", 5, 0) + ",,\r\n";
    const QByteArray data = folder.data();
    QVERIFY2(data.contains(row), data.constData());
    QVERIFY(data.endsWith("Stop,test\r\n"));
    QCOMPARE(folder.backup(), data);
    QVERIFY(window.problems.isEmpty());
}

QTEST_GUILESS_MAIN(TestRealTime)
#include "tst_realtime.moc"
