/*
 * Drives the logger through failing modules, ports and disks, then checks the log files, the
 * messages shown and the timers left armed. Some tests run on a simulated port whose faults are
 * chosen per test, others on a real serial port backed by a pseudo-terminal. A first click starts
 * a run, virtual time is then moved by hand, and a second click stops it, after which the data
 * file is compared with its backup. The expected row counts follow from how far the clock was
 * moved, so changing an advance means recounting the rows.
 */
#include "LoggerRig.h"
#include "module/ModuleCommands.h"
#include "module/SystemSerialPort.h"
#include "sim/PtyModule.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <ctime>
#include <sys/mount.h>
#include <unistd.h>

using Length = SimulatorFaults::ReplyLength;

namespace {

constexpr qint64 kScan = 8 * 1060;
// The first row is written 9980 after the start: eight channels of 1060 make 8480, plus 1500.
// Later rows follow at the same distance, so 300 periods give 300 rows.
constexpr qint64 kPeriod = kScan + 1500;

QList<QByteArray> rowsOf(const QByteArray &file)
{
    // A data row opens with a date such as 12/18/2026, so its third character is a slash, where
    // the start, stop and heading lines have a letter. The size is tested first because the piece
    // after the last newline is empty. Rows keep their trailing CR, since only the LF is split
    // off.
    QList<QByteArray> rows;
    for (const QByteArray &line : file.split('\n'))
        if (line.size() > 2 && line[2] == '/')
            rows << line;
    return rows;
}

double processCpuSeconds()
{
    // Counts the processor time of all threads, not elapsed time, so a process asleep in its event
    // loop hardly moves it. Callers use the difference of two readings.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The module's device under a name of its own that vanishes with it: a lost port is
// opened again by that name only, never a pseudo-terminal that reuses the number.
QString openLinked(PtyModule &module, const QString &link)
{
    // The link name is set before opening. An empty result stands for a module that could not be
    // opened.
    module.setLinkPath(link);
    return module.open() ? link : QString();
}

// The logger on the real serial port to the simulated module on a pseudo-terminal, with
// virtual timers: the port's own failures are real, the scan runs at test speed.
struct RealPortRig {
    RealPortRig()
        : port({{1, openLinked(module, dir.filePath("com1"))}})
        , logger(window, port, time,
                 {dir.filePath("derider/data/8018.txt"), dir.filePath("derider/backup/8018.bak")})
    {
        logger.Form_Load();
    }
    QByteArray data() const { return readAll(dir.filePath("derider/data/8018.txt")); }
    QByteArray backup() const { return readAll(dir.filePath("derider/backup/8018.bak")); }

    // The order of declaration matters: members are built from top to bottom, and the port's
    // initialiser already opens the module under a link inside dir, while the logger needs window,
    // port and time. On the way down the logger goes first, before what it works with.
    PtyModule module;
    QTemporaryDir dir;
    VirtualTime time;
    FakeWindow window;
    SystemSerialPort port;
    Logger logger;
};

} // namespace

// What the operator meets when the module, the port or the disk misbehaves: in each,
// no crash, one clear message where there is something to tell, and every row that
// could be written is in at least one file.
class TestDrills : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first, then runs the test of the same name once for
    // each row it added.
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

    SimulatorFaults none, silent, late, noisy, shortReply, overlong;
    silent.silent = true;
    late.replyDelay = std::chrono::milliseconds(70);
    noisy.noiseBytes = 6;
    shortReply.replyLength = Length::Short;
    overlong.replyLength = Length::Overlong;
    // All the expected readings below fit one rule: of the last eight bytes received, the first
    // seven are logged. Here the last eight are "x1234567", which gives "x123456"; a normal reply
    // ends in "+0025.0" and CR, which gives "+0025.0".
    const QByteArray burst = QByteArray(4096, 'x') + "1234567";

    QTest::newRow("silent") << silent << QByteArray() << QByteArray();
    QTest::newRow("late: the acknowledgement only") << late << QByteArray() << QByteArray("!01\r");
    QTest::newRow("noise before every reply") << noisy << QByteArray() << QByteArray("+0025.0");
    QTest::newRow("4 KiB burst without CR") << none << burst << QByteArray("x123456");
    QTest::newRow("only CR") << none << QByteArray(12, '\r') << QByteArray(7, '\r');
    // The lengths are passed explicitly because a QByteArray built from a plain C string would end
    // at the first NUL.
    QTest::newRow("NUL and 0xFF") << none << QByteArray("\x00\xff\x00\xff\x00\xff\x00\xff", 8)
                                  << QByteArray("\x00\xff\x00\xff\x00\xff\x00", 7);
    QTest::newRow("short reply") << shortReply << QByteArray() << QByteArray("01\r>+00");
    QTest::newRow("overlong reply") << overlong << QByteArray() << QByteArray("25.0345");
}

void TestDrills::moduleMisbehaves()
{
    QFETCH(SimulatorFaults, faults);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, reading);
    LoggerRig rig(faults);
    rig.window.ranges.fill("Type K");
    rig.click();
    // Stops 5 short of channel 0's slot of 1060, so the extra bytes land behind the module's own
    // reply and become the tail that is read.
    rig.time.advance(1055);
    rig.port.deliver(extra);
    QVERIFY(rig.runUntilRows(2));
    rig.click();

    QCOMPARE(rig.window.problems, QStringList{});
    const QList<QByteArray> rows = rowsOf(rig.data());
    QCOMPARE(rows.size(), 2);
    // Date, time and their two commas take 17 characters, as in "12/18/2026,09:05,", so channel 0
    // starts at index 17. The comma is compared too, which proves that nothing follows the
    // reading; for the silent module it is all that is compared.
    QCOMPARE(rows[0].mid(17, reading.size() + 1), reading + ','); // unchanged, byte for byte
    QCOMPARE(rig.backup(), rig.data());
}

void TestDrills::moduleHangsUpMidRun()
{
    RealPortRig rig;
    rig.window.ranges.fill("Type K");
    rig.logger.Command1_Click();
    QVERIFY(rig.logger.state().isRunning());
    // 3000 lies in the third channel's slot (2120 to 3180), so the line drops in the middle of the
    // first scan.
    rig.time.advance(3000);

    rig.module.hangUp();
    // The loss is noticed through the real event loop, not the virtual clock, hence a wait in real
    // time.
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.problems.size(), 1, 3000);
    QVERIFY(rig.window.problems[0].contains("Lost the connection on Com1"));
    QVERIFY(!rig.port.isOpen());

    // Thirty steps of 998 add 29940 to the 3000 already passed. That makes 32940, enough for the
    // rows at 9980, 19960 and 29940 but not a fourth. The 10 ms waits let real port events
    // through, about 0.3 s in all, of which less than 0.2 s may be processor time.
    const double cpuBefore = processCpuSeconds();
    for (int i = 0; i < 30; ++i) {
        rig.time.advance(kPeriod / 10);
        QTest::qWait(10);
    }
    QVERIFY2(processCpuSeconds() - cpuBefore < 0.2, "the lost port keeps the process busy");
    QCOMPARE(rig.window.problems.size(), 1);
    rig.logger.Command1_Click();

    const QList<QByteArray> rows = rowsOf(rig.data());
    QCOMPARE(rows.size(), 3);
    // Index 16 is the comma after the time. Eight commas and a CR mean eight empty channels: after
    // the loss, rows are still written, with no readings.
    QCOMPARE(rows.last().mid(16), QByteArray(",,,,,,,,\r"));
    QVERIFY(rig.data().endsWith("Stop,test\r\n"));
    QCOMPARE(rig.backup(), rig.data());
}

void TestDrills::portCannotOpen_data()
{
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a port that has gone") << true << "does not exist";
    QTest::newRow("held by another program") << false << "another program is using the port";
}

void TestDrills::portCannotOpen()
{
    QFETCH(bool, gone);
    QFETCH(QString, reason);
    RealPortRig rig;
    const QString device = rig.port.devicePath();
    // QSerialPort opens a device exclusively, so holding it here plays the other program. It is
    // declared after the rig and therefore closes before the module goes away.
    QSerialPort other(device);
    if (gone)
        rig.module.hangUp();
    else
        QVERIFY(other.open(QIODevice::ReadWrite));

    rig.logger.Command1_Click();
    QVERIFY(!rig.logger.state().isRunning());
    // A start that fails must leave no timer armed, or the scan would go on without a port.
    QCOMPARE(rig.time.armedCount(), 0);
    QCOMPARE(rig.window.problems.size(), 1);
    const QString &message = rig.window.problems[0];
    QVERIFY2(message.contains("Com1") && message.contains(device) && message.contains(reason),
             qPrintable(message));
    // The stop line follows the heading directly: the failed start is logged as a block without
    // rows.
    QVERIFY(rig.data().endsWith("Not Used\r\nStop,test\r\n"));
    QCOMPARE(rig.backup(), rig.data());
}

void TestDrills::portNotPermitted()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to try the port as an unprivileged user");
    const QString probe = QCoreApplication::applicationDirPath() + "/open_probe";
    PtyModule module; // a root-owned terminal device another user may not open
    QVERIFY(module.open());
    QProcess process;
    // The attempt runs in a process of its own, so the test keeps its root rights. Supplementary
    // groups are cleared because one of them could still grant access to the device.
    process.start("setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", probe, module.devicePath()});
    QVERIFY(process.waitForFinished(10000));
    const QString message = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(message.contains("Cannot open Com1 (" + module.devicePath() + "): permission denied")
                 && message.contains("dialout group"),
             qPrintable(message + process.readAllStandardError()));
}

void TestDrills::logFileFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("failing"); // "data", "backup" or "" for none
    QTest::newRow("log folder removed") << "remove data folder"
                                        << "";
    QTest::newRow("data file replaced by a folder") << "folder for data file"
                                                    << "data";
    QTest::newRow("a file where the backup folder should be") << "file for backup folder"
                                                              << "backup";
    QTest::newRow("backup on a full disk") << "backup on /dev/full"
                                           << "backup";
}

void TestDrills::logFileFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, failing);
    LoggerRig rig;
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    // Holds the start block and the first row. Both files are equal at this point, so its size
    // also marks the place in the backup where the fault begins.
    const QByteArray before = rig.data();

    const QString dataFolder = QFileInfo(rig.dataPath()).path();
    const QString backupFolder = QFileInfo(rig.backupPath()).path();
    if (fault == "remove data folder") {
        QVERIFY(QDir(dataFolder).removeRecursively());
    } else if (fault == "folder for data file") {
        QVERIFY(QFile::remove(rig.dataPath()) && QDir().mkpath(rig.dataPath()));
    } else if (fault == "file for backup folder") {
        QVERIFY(QDir(backupFolder).removeRecursively());
        writeAll(backupFolder, "not a folder");
    } else {
        QVERIFY(QFile::remove(rig.backupPath()));
        // Opening /dev/full works, but writes to it fail for lack of space.
        QVERIFY(QFile::link("/dev/full", rig.backupPath()));
    }
    rig.time.advance(3 * kPeriod);
    rig.click();

    if (failing.isEmpty()) {
        QCOMPARE(rig.window.problems, QStringList{});
    } else {
        // Three rows and the stop line fail to reach this file, yet the operator is told once.
        QCOMPARE(rig.window.problems.size(), 1);
        const QString path = failing == "data" ? rig.dataPath() : rig.backupPath();
        QVERIFY2(rig.window.problems[0].contains(QDir::toNativeSeparators(path)),
                 qPrintable(rig.window.problems[0]));
        if (fault == "file for backup folder")
            QVERIFY(rig.window.problems[0].contains("a file stands where the folder"));
    }
    // The healthy file has every row and the stop line.
    const QByteArray complete = failing == "backup" ? rig.data() : rig.backup();
    // One row before the fault and three periods after it make four.
    QCOMPARE(rowsOf(complete).size(), 4);
    QVERIFY(complete.endsWith("Stop,test\r\n"));
    if (failing.isEmpty()) // the data file began anew in its recreated folder
        QCOMPARE(rig.data(), rig.backup().mid(before.size()));
}

void TestDrills::diskFillsInTheMiddleOfARow()
{
    LoggerRig rig;
    const QString dataFolder = QFileInfo(rig.dataPath()).path();
    QVERIFY(QDir().mkpath(dataFolder));
    // The mount covers the data folder alone, so the backup has room to the end. From here to the
    // unmount there is no check, because a failing one would return and leave the file system
    // mounted.
    if (::mount("tc8018", QFile::encodeName(dataFolder).constData(), "tmpfs", 0, "size=8k") != 0)
        QSKIP("cannot mount a small file system here (needs root)");
    rig.window.ranges.fill("Type K");
    rig.click();
    // With eight readings a row takes about 82 bytes (17 + 8 x 7 + 7 commas + CR LF), so 300 rows
    // need some 24,600.
    rig.time.advance(300 * kPeriod); // far more rows than 8 KiB holds
    rig.click();
    // Read before the unmount, since the contents of a tmpfs vanish with it.
    const QByteArray data = rig.data();
    ::umount(QFile::encodeName(dataFolder).constData());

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
        // Moving past the match uses up that backup line, so a line written twice to the data file
        // cannot match the same one again.
        ++next;
    }
    QCOMPARE(rowsOf(rig.backup()).size(), 300);
}

void TestDrills::aThousandStartsAndStops()
{
    LoggerRig rig;
    for (int i = 0; i < 1000; ++i) {
        rig.click();
        // Spreads the run lengths over 0 to 24999: 0, 7919, 15838, 23757, then 6676 and so on.
        // Stops thus fall inside a scan, in the pause after it, and after one or two rows.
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

// Gives the tests a QCoreApplication without a display, enough for the event loop and for
// applicationDirPath().
QTEST_GUILESS_MAIN(TestDrills)
#include "tst_drills.moc"
