// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "EventLatencyProbe.h"
#include "Guards.h"
#include "LoggerRig.h"
#include "MeasuringTimeSource.h"
#include "ShortenedTimeSource.h"
#include "SlowDisk.h"
#include "format/LogFormat.h"
#include "log/LogFilesLock.h"
#include "module/SystemSerialPort.h"
#include "platform/SystemTimeSource.h"
#include "sim/PtyModule.h"
#include "ui/Form8018.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// The scan's timers, none longer than this: the wait between a channel's two commands
// shrinks from 1000 ms, the rest stays as it is.
constexpr std::chrono::milliseconds kLongestTimer{100};
constexpr double kRowPeriodMs = kChannelCount * (10 + 100 + 50) + 1; // scans back to back

// Waits short enough that the suite shows each of them in a few seconds.
RunLog::Waits shortWaits()
{
    RunLog::Waits waits;
    waits.start = 500ms;
    waits.close = 500ms;
    waits.slowDisk = 1000ms;
    return waits;
}

// The real window, timers and serial port against the simulated module on a
// pseudo-terminal, scans back to back at a quicker pace, with a disk that is as slow as
// the test says.
struct WindowOnSlowDisk {
    explicit WindowOnSlowDisk(SlowDisk &disk)
    {
        if (!module.open(&error))
            return;
        auto measuring =
            std::make_unique<MeasuringTimeSource>(std::make_unique<SystemTimeSource>());
        timers = measuring.get();
        form = std::make_unique<Form8018>(
            std::make_unique<SystemSerialPort>(QMap<int, QString>{{1, module.devicePath()}}),
            std::make_unique<ShortenedTimeSource>(std::move(measuring), kLongestTimer),
            folder.paths());
        form->logger().log().setWaits(shortWaits());
        disk.install(form->logger().log().writer());
        for (int c = 0; c < kChannelCount; ++c)
            form->findChild<QComboBox *>(QStringLiteral("Combo1(%1)").arg(c))
                ->setCurrentText(QStringLiteral("Type K"));
        form->findChild<QComboBox *>(QStringLiteral("Combo2"))
            ->setCurrentText(QStringLiteral("as fast as it goes"));
        form->show();
        timers->onTick = [this](const MeasuringTimeSource::Tick &tick) {
            if (tick.timer == MeasuringTimeSource::kTimerUser)
                rowsShown.push_back(tick.at);
        };
    }
    void click() { form->findChild<QPushButton *>(QStringLiteral("Command1"))->click(); }
    // Runs the event loop until `rows` rows have been shown, at most `limit`.
    bool runUntilRowsShown(size_t rows, std::chrono::milliseconds limit)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (rowsShown.size() >= rows)
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        return rowsShown.size() >= rows;
    }
    double worstRowPeriodExcessMs() const
    {
        double worst = 0;
        for (size_t i = 1; i < rowsShown.size(); ++i)
            worst = std::max(
                worst,
                std::chrono::duration<double, std::milli>(rowsShown[i] - rowsShown[i - 1]).count()
                    - kRowPeriodMs);
        return worst;
    }
    double worstLatenessMs() const
    {
        double worst = 0;
        for (const auto &tick : timers->ticks)
            worst = std::max(worst, tick.lateMs);
        return worst;
    }
    QStringList problems() const
    {
        const auto *box = form->findChild<QMessageBox *>(QStringLiteral("problemBox"));
        return box ? box->text().split(QStringLiteral("\n\n")) : QStringList();
    }

    QString error;
    PtyModule module;
    LogFolder folder;
    MeasuringTimeSource *timers = nullptr;
    std::unique_ptr<Form8018> form;
    std::vector<Clock::time_point> rowsShown;
};

// A file as a run's lines: the start block, the rows, and the stop line if there is one.
void verifyRun(const QByteArray &file, int rows, bool stopped)
{
    const QList<QByteArray> lines = file.split('\n');
    QCOMPARE(lines.size(), 3 + rows + (stopped ? 1 : 0) + 1);
    QCOMPARE(lines[0], QByteArray("Start,test\r"));
    for (int i = 0; i < rows; ++i)
        QVERIFY2(isDataRow(lines[3 + i]), lines[3 + i].constData());
    if (stopped)
        QCOMPARE(lines[3 + rows], QByteArray("Stop,test\r"));
}

// The readings of each row in the file, without date and time.
QList<QByteArray> readingsOf(const QByteArray &file)
{
    QList<QByteArray> readings;
    for (const QByteArray &row : dataRowsOf(file))
        readings << row.mid(LogFormat::kStampLength + 1);
    return readings;
}

} // namespace

// The disk answers in its own time; the scan and the window never wait for it.
class TestSlowDisk : public QObject {
    Q_OBJECT
private slots:
    void scanAndWindowGoOnWhileTheDiskIsSlow();
    void stopOrCloseWhileTheDiskIsSlow_data();
    void stopOrCloseWhileTheDiskIsSlow();
    void closeWhileTheDiskHangs();
    void startWhileTheDiskHangs();
    void rowsWaitingReachTheBound();
};

void TestSlowDisk::scanAndWindowGoOnWhileTheDiskIsSlow()
{
    // The hold and the start block pass; the first row waits 3 s for the disk, the rest
    // none; the disk is told slow after 1 s.
    SlowDisk disk({0ms, 0ms, 3000ms});
    WindowOnSlowDisk rig(disk);
    if (!rig.error.isEmpty())
        QSKIP(qPrintable("no pseudo-terminal here: " + rig.error));
    QVERIFY_LOG_FOLDER(rig.folder);
    rig.click();
    const EventLatencyProbe window(*rig.form, 50ms);
    QVERIFY(rig.runUntilRowsShown(3, 60s));
    rig.click();
    QVERIFY(rig.form->logger().waitForLog(30s));

    // A disk that held the event loop would have shown here as 3 s.
    QVERIFY2(window.worstMs() < 1000, qPrintable(QString::number(window.worstMs())));
    QVERIFY(window.latencies().size() > 30); // the probe ran through the disk's wait
    QVERIFY2(rig.worstLatenessMs() < 500, qPrintable(QString::number(rig.worstLatenessMs())));
    QVERIFY2(rig.worstRowPeriodExcessMs() < 500,
             qPrintable(QString::number(rig.worstRowPeriodExcessMs())));

    const QByteArray data = rig.folder.data();
    verifyRun(data, 3, true);
    QCOMPARE(rig.folder.backup(), data);
    const QList<QByteArray> rows = readingsOf(data);
    QCOMPARE(rows[0].left(7), ModuleSimulator::valueFor("0F", 0, 0));
    QCOMPARE(rows[1].left(7), ModuleSimulator::valueFor("0F", 0, 1));
    QCOMPARE(rows[2].left(7), ModuleSimulator::valueFor("0F", 0, 2));

    const QStringList told = rig.problems();
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains("the disk is slow: rows are kept in order and written as it answers"),
             qPrintable(told[0]));
    QVERIFY2(told[1].startsWith("The disk holding the log files answers again"),
             qPrintable(told[1]));
}

void TestSlowDisk::stopOrCloseWhileTheDiskIsSlow_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("Stop") << false;
    QTest::newRow("close the window") << true;
}

void TestSlowDisk::stopOrCloseWhileTheDiskIsSlow()
{
    QFETCH(bool, close);
    // The first row waits for the disk: until released, or 1.5 s when the window closes.
    SlowDisk disk({0ms, 0ms, close ? 1500ms : SlowDisk::kHang});
    WindowOnSlowDisk rig(disk);
    if (!rig.error.isEmpty())
        QSKIP(qPrintable("no pseudo-terminal here: " + rig.error));
    QVERIFY_LOG_FOLDER(rig.folder);
    rig.click();
    QVERIFY(rig.runUntilRowsShown(1, 30s));
    QVERIFY(disk.waitUntilHolding(2, 10s)); // the first row, in the disk
    LogWriter &writer = rig.form->logger().log().writer();

    if (close) {
        rig.form->close();
        QCOMPARE(writer.waitingLines(), 1);
    } else {
        rig.click();
        QVERIFY(!rig.form->logger().state().isRunning());
        // Stop did not wait: the row is still in the disk, the stop line behind it, and
        // the files stay held until the stop line is in them.
        QCOMPARE(writer.waitingLines(), 2);
        QVERIFY(QFile::exists(LogFilesLock::lockPathFor(rig.folder.dataPath())));
    }
    if (close) {
        // As the window goes: waits for it, here as long as the program does.
        RunLog::Waits waits = shortWaits();
        waits.close = RunLog::kCloseWait;
        rig.form->logger().log().setWaits(waits);
        QCOMPARE(rig.form->logger().flushKeptLines(), 0);
    } else
        disk.release();
    QVERIFY(rig.form->logger().waitForLog(30s));

    const QByteArray data = rig.folder.data();
    verifyRun(data, 1, !close);
    QCOMPARE(rig.folder.backup(), data);
    if (!close)
        QVERIFY(!QFile::exists(LogFilesLock::lockPathFor(rig.folder.dataPath())));
}

void TestSlowDisk::closeWhileTheDiskHangs()
{
    SlowDisk disk({0ms, 0ms, SlowDisk::kHang});
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.logger.log().setWaits(shortWaits());
    disk.install(rig.logger.log().writer());
    rig.time.setAfterEachFiring(nullptr);
    rig.click();
    QVERIFY(rig.time.advanceUntil([&] { return rig.window.readingWrites >= 2 * 8; }, 60000));
    QVERIFY(disk.waitUntilHolding(2, 10s));
    // The window closes: what the writer holds is waited for, at most the close wait, then
    // told.
    {
        const StandardErrorCapture errors;
        QCOMPARE(rig.logger.flushKeptLines(), 2);
        const QByteArray told = errors.text();
        QVERIFY2(told.contains("These are the lines still on their way, as they would have "
                               "stood in the files:\n"),
                 told.constData());
        QCOMPARE(dataRowsOf(told).size(), 2);
    }
    disk.release();
    QVERIFY(rig.logger.waitForLog());
    QCOMPARE(dataRowsOf(rig.data()).size(), 2);
}

void TestSlowDisk::startWhileTheDiskHangs()
{
    SlowDisk disk({0ms, SlowDisk::kHang}); // the files are held; the start block hangs
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.logger.log().setWaits(shortWaits());
    disk.install(rig.logger.log().writer());
    rig.window.Command1_Click();

    // Not started, and told why; nothing of the run in the files yet.
    QVERIFY(!rig.running());
    QCOMPARE(rig.port.opens, 0);
    QVERIFY(rig.window.nameEnabled);
    QCOMPARE(rig.window.problems.size(), 1);
    QVERIFY2(rig.window.problems[0].startsWith("The run was not started: the disk holding the "
                                               "log files")
                 && rig.window.problems[0].contains("did not answer within 0.5 s"),
             qPrintable(rig.window.problems[0]));
    QVERIFY(rig.data().isEmpty()); // made by the hold, and empty

    // When the disk answers, the block is written and closed by a stop line; the files
    // are let go only then, and the next Start runs as usual.
    QVERIFY(QFile::exists(LogFilesLock::lockPathFor(rig.dataPath())));
    disk.release();
    rig.settleLog();
    QCOMPARE(rig.window.problems.size(), 2);
    QVERIFY2(rig.window.problems[1].startsWith("The disk holding the log files answers again"),
             qPrintable(rig.window.problems[1]));
    QVERIFY(!QFile::exists(LogFilesLock::lockPathFor(rig.dataPath())));
    const QByteArray unstarted = rig.data();
    verifyRun(unstarted, 0, true);
    QCOMPARE(rig.backup(), unstarted);
    rig.click();
    QVERIFY(rig.running());
    QVERIFY(rig.runUntilRows(1));
    rig.click();
    QVERIFY(rig.data().startsWith(unstarted + "Start,test\r\n"));
    QCOMPARE(rig.backup(), rig.data());
}

void TestSlowDisk::rowsWaitingReachTheBound()
{
    // The first row hangs in the disk; 29 more come while it does, and 20 may wait.
    SlowDisk disk({0ms, 0ms, SlowDisk::kHang});
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.logger.log().setMaxKeptLines(20);
    rig.logger.log().setWaits(shortWaits());
    disk.install(rig.logger.log().writer());
    rig.window.ranges.fill("Type K");
    rig.click();
    rig.time.setAfterEachFiring(nullptr);
    QVERIFY(rig.runUntilRows(1));
    QVERIFY(disk.waitUntilHolding(2, 10s));
    QVERIFY(rig.time.advanceUntil([&] { return rig.window.readingWrites >= 30 * 8; },
                                  31 * kTenSecondPeriodMs));
    QCOMPARE(rig.logger.log().writer().waitingLines(), 1 + 20);
    rig.window.Command1_Click(); // the stop line is never given up
    disk.release();
    rig.settleLog();

    // The first row, then the newest 20 that waited; the 9 between were given up.
    const QByteArray data = rig.data();
    QCOMPARE(rig.backup(), data);
    verifyRun(data, 21, true);
    const QList<QByteArray> rows = readingsOf(data);
    QCOMPARE(rows[0].left(7), ModuleSimulator::valueFor("0F", 0, 0));
    for (int i = 1; i < 21; ++i)
        QCOMPARE(rows[i].left(7), ModuleSimulator::valueFor("0F", 0, quint64(i + 9)));

    // Told once; and as the disk answers, how many rows it cost. (Whether the disk was
    // also told slow depends on how long this took in real time.)
    const QStringList givingUp =
        rig.window.problems.filter("more lines wait for it than are kept (20 lines)");
    QCOMPARE(givingUp.size(), 1);
    QVERIFY2(givingUp[0].contains("beginning with \"12/18/2026,09:00,"
                                  + QString::fromLatin1(ModuleSimulator::valueFor("0F", 0, 1))),
             qPrintable(givingUp[0]));
    QVERIFY2(rig.window.problems.last().contains("for 9 rows that were given up"),
             qPrintable(rig.window.problems.last()));
}

QTEST_MAIN(TestSlowDisk)
#include "tst_slowdisk.moc"
