// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "Guards.h"
#include "LoggerRig.h"
#include "ProcessorTime.h"
#include "module/ModuleCommands.h"
#include "module/SystemSerialPort.h"
#include "sim/PtyModule.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using Length = SimulatorFaults::ReplyLength;

namespace {

// The logger on the real serial port to the simulated module on a pseudo-terminal, with
// virtual timers: the port's own failures are real, the scan runs at test speed.
using RealPortRig = LoggerRigOn<SystemSerialPort>;

enum class PortFault { Gone, HeldByAnotherProgram };
enum class LogFault { DataFolderRemoved, FileForBackupFolder, BackupOnFullDisk };

} // namespace

// Opens the simulated module on a pseudo-terminal, or skips the test where there is none.
#define OPEN_PTY_MODULE(module)                                                                    \
    do {                                                                                           \
        QString error;                                                                             \
        if (!(module).open(&error))                                                                \
            QSKIP(qPrintable("no pseudo-terminal here: " + error));                                \
    } while (false)

// The same under a link of its own in `folder`, which vanishes with it as a by-id name does
// with an adapter: a lost port is opened again by that name only, never a pseudo-terminal
// another test opened under a reused number.
#define OPEN_LINKED_PTY_MODULE(module, folder)                                                     \
    do {                                                                                           \
        QVERIFY2((folder).isValid(), qPrintable((folder).errorString()));                          \
        (module).setLinkPath((folder).filePath("com1"));                                           \
        OPEN_PTY_MODULE(module);                                                                   \
    } while (false)

// What the operator meets when the module, the port or the disk misbehaves: in each,
// no crash, one clear message where there is something to tell, and every row that
// could be written is in at least one file.
class TestDrills : public QObject {
    Q_OBJECT
private slots:
    void moduleMisbehaves_data();
    void moduleMisbehaves();
    void moduleHangsUpMidRun();
    void portCannotOpen_data();
    void portCannotOpen();
    void portNotPermitted();
    void logFileFails_data();
    void logFileFails();
    void diskFillsInTheMiddleOfARow();
    void aThousandStartsAndStops();
};

void TestDrills::moduleMisbehaves_data()
{
    QTest::addColumn<SimulatorFaults>("faults");
    QTest::addColumn<QByteArray>("extra"); // bytes arriving just before channel 0's collect
    QTest::addColumn<QByteArray>("reading");
    QTest::addColumn<QString>("told");

    SimulatorFaults none, silent, late, noisy, shortReply, overlong;
    silent.silent = true;
    late.replyDelay = std::chrono::milliseconds(70);
    noisy.noiseBytes = 6;
    shortReply.replyLength = Length::Short;
    overlong.replyLength = Length::Overlong;
    const QByteArray burst = QByteArray(4096, 'x') + "1234567";

    const QString noAnswer = QStringLiteral("No answer from the module on Com1");
    QTest::newRow("silent") << silent << QByteArray() << QByteArray() << noAnswer;
    QTest::newRow("late: the acknowledgement only")
        << late << QByteArray() << QByteArray("!01\r") << QString();
    QTest::newRow("noise before every reply")
        << noisy << QByteArray() << QByteArray("+0025.0") << QString();
    QTest::newRow("4 KiB burst without CR") << none << burst << QByteArray("x123456") << QString();
    QTest::newRow("only CR") << none << QByteArray(12, '\r') << QByteArray(7, '\r') << QString();
    QTest::newRow("NUL and 0xFF") << none << QByteArray("\x00\xff\x00\xff\x00\xff\x00\xff", 8)
                                  << QByteArray("\x00\xff\x00\xff\x00\xff\x00", 7) << QString();
    QTest::newRow("short reply") << shortReply << QByteArray() << QByteArray("01\r>+00")
                                 << QString();
    QTest::newRow("overlong reply")
        << overlong << QByteArray() << QByteArray("25.0345") << QString();
}

void TestDrills::moduleMisbehaves()
{
    QFETCH(SimulatorFaults, faults);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, reading);
    QFETCH(QString, told);
    LoggerRig rig(faults);
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges.fill("Type K");
    rig.click();
    rig.time.advance(1055);
    rig.port.deliver(extra);
    QVERIFY(rig.runUntilRows(2));
    rig.click();

    // Only silence is told; bytes of any kind are an answer.
    QCOMPARE(rig.window.problems.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QVERIFY2(rig.window.problems[0].startsWith(told), qPrintable(rig.window.problems[0]));
    const QList<QByteArray> rows = dataRowsOf(rig.data());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].mid(17, reading.size() + 1), reading + ','); // unchanged, byte for byte
    QCOMPARE(rig.backup(), rig.data());
}

void TestDrills::moduleHangsUpMidRun()
{
    PtyModule module;
    QTemporaryDir links;
    OPEN_LINKED_PTY_MODULE(module, links);
    RealPortRig rig(nullptr, QMap<int, QString>{{1, module.linkPath()}});
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges.fill("Type K");
    rig.click();
    QVERIFY(rig.running());
    rig.time.advance(3000);

    module.hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.problems.size(), 1, 3000);
    QVERIFY(rig.window.problems[0].contains("Lost the connection on Com1"));
    QVERIFY(!rig.port.isOpen());

    const double cpuBefore = processCpuSeconds();
    for (int i = 0; i < 30; ++i) {
        rig.time.advance(kTenSecondPeriodMs / 10);
        QTest::qWait(10);
    }
    QVERIFY2(processCpuSeconds() - cpuBefore < 0.2, "the lost port keeps the process busy");
    QCOMPARE(rig.window.problems.size(), 1);
    rig.click();

    const QList<QByteArray> rows = dataRowsOf(rig.data());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.last().mid(16), QByteArray(",,,,,,,,\r"));
    QVERIFY(rig.data().endsWith("Stop,test\r\n"));
    QCOMPARE(rig.backup(), rig.data());
}

void TestDrills::portCannotOpen_data()
{
    QTest::addColumn<PortFault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a port that has gone") << PortFault::Gone << "does not exist";
    QTest::newRow("held by another program")
        << PortFault::HeldByAnotherProgram << "another program is using the port";
}

void TestDrills::portCannotOpen()
{
    QFETCH(PortFault, fault);
    QFETCH(QString, reason);
    PtyModule module;
    QTemporaryDir links;
    OPEN_LINKED_PTY_MODULE(module, links);
    const QString device = module.linkPath();
    RealPortRig rig(nullptr, QMap<int, QString>{{1, device}});
    QVERIFY_LOG_FOLDER(rig);
    QSerialPort other(device);
    if (fault == PortFault::Gone)
        module.hangUp();
    else
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));

    rig.click();
    QVERIFY(!rig.running());
    QCOMPARE(rig.time.armedCount(), 0);
    QCOMPARE(rig.window.problems.size(), 1);
    const QString &message = rig.window.problems[0];
    QVERIFY2(message.contains("Com1") && message.contains(device) && message.contains(reason),
             qPrintable(message));
    QVERIFY(rig.data().endsWith("Not Used\r\nStop,test\r\n"));
    QCOMPARE(rig.backup(), rig.data());
}

void TestDrills::portNotPermitted()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to try the port as an unprivileged user");
    const QString probe = QCoreApplication::applicationDirPath() + "/open_probe";
    QVERIFY2(QFileInfo(probe).isExecutable(), qPrintable(probe + " is not built"));
    PtyModule module; // a root-owned terminal device another user may not open
    OPEN_PTY_MODULE(module);
    QProcess process;
    process.start("setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", probe, module.devicePath()});
    QVERIFY2(process.waitForFinished(10000),
             qPrintable("setpriv did not run the probe within 10 s: " + process.errorString()));
    const QString message = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(message.contains("Cannot open Com1 (" + module.devicePath() + "): permission denied")
                 && message.contains("dialout group"),
             qPrintable(message + process.readAllStandardError()));
}

void TestDrills::logFileFails_data()
{
    QTest::addColumn<LogFault>("fault");
    QTest::addColumn<bool>("backupFails");
    QTest::newRow("log folder removed") << LogFault::DataFolderRemoved << false;
    QTest::newRow("a file where the backup folder should be")
        << LogFault::FileForBackupFolder << true;
    QTest::newRow("backup on a full disk") << LogFault::BackupOnFullDisk << true;
}

void TestDrills::logFileFails()
{
    QFETCH(LogFault, fault);
    QFETCH(bool, backupFails);
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    const QByteArray before = rig.data();

    const QString dataFolder = QFileInfo(rig.dataPath()).path();
    const QString backupFolder = QFileInfo(rig.backupPath()).path();
    switch (fault) {
    case LogFault::DataFolderRemoved:
        QVERIFY(QDir(dataFolder).removeRecursively());
        break;
    case LogFault::FileForBackupFolder:
        QVERIFY(QDir(backupFolder).removeRecursively());
        writeAll(backupFolder, "not a folder");
        break;
    case LogFault::BackupOnFullDisk:
        QVERIFY(QFile::remove(rig.backupPath()));
        QVERIFY(QFile::link("/dev/full", rig.backupPath()));
        break;
    }
    rig.time.advance(3 * kTenSecondPeriodMs);
    rig.click();

    if (!backupFails) {
        QCOMPARE(rig.window.problems.size(), 1);
        QVERIFY2(rig.window.problems[0].contains("was gone during the run, and was made again"),
                 qPrintable(rig.window.problems[0]));
    } else {
        QCOMPARE(rig.window.problems.size(), 1);
        QVERIFY2(rig.window.problems[0].contains(QDir::toNativeSeparators(rig.backupPath())),
                 qPrintable(rig.window.problems[0]));
        if (fault == LogFault::FileForBackupFolder)
            QVERIFY(rig.window.problems[0].contains("a file stands where the folder"));
    }
    // The healthy file has every row and the stop line.
    const QByteArray complete = backupFails ? rig.data() : rig.backup();
    QCOMPARE(dataRowsOf(complete).size(), 4);
    QVERIFY(complete.endsWith("Stop,test\r\n"));
    if (!backupFails) { // the data file began anew in its recreated folder, with the run's start
        const QByteArray startLines = before.left(before.indexOf("\r\n,,") + 2);
        const qsizetype rangeEnd = before.indexOf("\r\n", startLines.size()) + 2;
        QCOMPARE(rig.data(), before.left(rangeEnd) + rig.backup().mid(before.size()));
    }
}

void TestDrills::diskFillsInTheMiddleOfARow()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    const QString dataFolder = QFileInfo(rig.dataPath()).path();
    QVERIFY(QDir().mkpath(dataFolder));
    // Two pages for rows, one for the lock file that holds the data file during the run.
    const TmpfsMount small(dataFolder, "size=12k");
    if (!small.mounted())
        QSKIP(qPrintable(small.error() + " (needs root)"));
    rig.window.ranges.fill("Type K");
    rig.click();
    rig.time.advance(300 * kTenSecondPeriodMs); // far more rows than 8 KiB holds
    rig.click();
    const QByteArray data = rig.data();

    QCOMPARE(rig.window.problems.size(), 1);
    QVERIFY(rig.window.problems[0].contains("No space left"));
    QVERIFY(data.size() > 4096);
    QVERIFY(data.endsWith("\r\n"));
    // Whole lines only, each one the backup file's too, in the same order: nothing torn.
    const QList<QByteArray> backupLines = rig.backup().split('\n');
    int next = 0;
    for (const QByteArray &line : data.split('\n')) {
        while (next < backupLines.size() && backupLines[next] != line)
            ++next;
        QVERIFY2(next < backupLines.size(), line.constData());
        ++next;
    }
    QCOMPARE(dataRowsOf(rig.backup()).size(), 300);
}

void TestDrills::aThousandStartsAndStops()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    for (int i = 0; i < 1000; ++i) {
        rig.click();
        rig.time.advance((i * 7919) % 25000);
        rig.click();
        QCOMPARE(rig.time.armedCount(), 0);
    }
    const QByteArray data = rig.data();
    QCOMPARE(rig.backup(), data);
    QCOMPARE(data.count("Start,test\r\nDate,Time,"), 1000);
    QCOMPARE(data.count("Stop,test\r\n"), 1000);
    // Every block is whole: its stop line comes before the next start.
    QCOMPARE(data.count("Stop,test\r\nStart,test\r\n"), 999);
    QVERIFY(data.endsWith("Stop,test\r\n"));
}

QTEST_GUILESS_MAIN(TestDrills)
#include "tst_drills.moc"
