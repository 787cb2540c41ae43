// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "Guards.h"
#include "LoggerRig.h"
#include "module/SystemSerialPort.h"
#include "sim/PtyModule.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr qint64 kStep = 5; // virtual ms between passes of the event loop

QList<QByteArray> rowsOf(const QByteArray &file)
{
    QList<QByteArray> rows;
    for (const QByteArray &line : file.split('\n'))
        if (line.size() > 2 && line[2] == '/')
            rows << line.chopped(1);
    return rows;
}

int emptyReadings(const QByteArray &row)
{
    return int(row.split(',').mid(2).count(QByteArray()));
}

// The figure a "back" message gives for the rows logged with empty readings.
int emptyRowsTold(const QString &message)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("; (\\d+) rows? w[a-z]+ logged with empty"))
            .match(message);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The logger on the real serial port, opened through a link as /dev/serial/by-id/ names
// an adapter, to the simulated module on a pseudo-terminal; real files; virtual timers
// that move in small steps with the event loop turning in between, so the module's
// replies arrive as they would.
struct PortRig {
    explicit PortRig(SimulatorFaults faults = {})
        : module(faults)
        , port({{1, dir.filePath("usb-RazuvUzozuv_8018-if00")}})
        , logger(port, time, {dataPath(), backupPath()}, &window)
    {
        module.setLinkPath(dir.filePath("usb-RazuvUzozuv_8018-if00"));
        module.open();
        window.attach(logger);
        window.Form_Load();
        window.ranges.fill("Type K");
        time.setAfterEachFiring([this] { settleLog(); });
    }
    void settleLog() { QVERIFY(logger.waitForLog()); }
    QString dataPath() const { return dir.filePath("derider/data/8018.txt"); }
    QString backupPath() const { return dir.filePath("derider/backup/8018.bak"); }
    QByteArray data() const { return readAll(dataPath()); }
    QByteArray backup() const { return readAll(backupPath()); }
    QList<QByteArray> rows() const { return rowsOf(data()); }

    void click()
    {
        window.Command1_Click();
        settleLog();
    }
    void run(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += kStep) {
            time.advance(kStep);
            QCoreApplication::processEvents();
        }
    }
    // The port sees the hang-up on the event loop, with virtual time standing still.
    bool pullOut()
    {
        const qsizetype told = window.problems.size();
        module.hangUp();
        return QTest::qWaitFor([&] { return window.problems.size() > told; }, 3000);
    }

    QTemporaryDir dir;
    PtyModule module;
    VirtualTime time;
    FakeWindow window;
    SystemSerialPort port;
    Logger logger;
};

// Moves a file aside and puts a folder in its place, or undoes that.
struct FolderInPlace {
    explicit FolderInPlace(QString path)
        : m_path(std::move(path))
    {
        QFile::rename(m_path, m_path + ".aside");
        QDir().mkpath(m_path);
    }
    void remove()
    {
        QDir().rmdir(m_path);
        QFile::rename(m_path + ".aside", m_path);
    }
    QString m_path;
};

} // namespace

// A long run loses only what each fault must cost: the port comes back by itself, a log
// file that failed catches up, a torn last line is ended before the next run's lines.
class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void adapterPulledOutAndBack();
    void lineDropsTenTimes();
    void emptyRowsToldAreTheFilesOnTwoChannels_data();
    void emptyRowsToldAreTheFilesOnTwoChannels();
    void somethingElseOnThePathMeanwhile();
    void firstOpenMeetsNoSerialPort_data();
    void firstOpenMeetsNoSerialPort();
    void stopDuringAnOutage();
    void moduleSilentOrNot_data();
    void moduleSilentOrNot();
    void moduleFallsSilentAndAnswersAgain();
    void stopDuringSilence();
    void silentAfterTheLostPortIsBack();
    void eachFileFailsAndCatchesUp();
    void bothFilesFailAndCatchUp();
    void keptLinesReachTheirBound();
    void lastLineTorn_data();
    void lastLineTorn();
    void keptLinesWrittenAtClose();
};

void TestRecovery::adapterPulledOutAndBack()
{
    PortRig rig;
    rig.click();
    rig.run(2 * kTenSecondPeriodMs + 3000);
    QCOMPARE(rig.rows().size(), 2);

    QVERIFY(rig.pullOut());
    QVERIFY(!QFileInfo::exists(rig.module.linkPath())); // the path is gone with the device
    rig.run(4000); // a few seconds without the adapter: the attempts fail quietly
    QCOMPARE(rig.window.problems.size(), 1);
    QVERIFY(rig.module.open());
    rig.run(3 * kTenSecondPeriodMs);
    rig.click();

    QCOMPARE(rig.window.problems.size(), 2);
    QVERIFY2(
        rig.window.problems[0].startsWith("Lost the connection on Com1 (" + rig.module.linkPath()),
        qPrintable(rig.window.problems[0]));
    QVERIFY2(rig.window.problems[1].contains(
                 QRegularExpression("^The connection on Com1 is back after [45] s; ")),
             qPrintable(rig.window.problems[1]));
    const QList<QByteArray> rows = rig.rows();
    QCOMPARE(rows.size(), 5);
    // The outage spans parts of at most two scans; every other row has all its readings.
    int withEmpty = 0;
    for (int i = 0; i < rows.size(); ++i) {
        withEmpty += emptyReadings(rows[i]) > 0 ? 1 : 0;
        if (i < 2 || i >= 4)
            QCOMPARE(emptyReadings(rows[i]), 0);
    }
    QVERIFY(withEmpty >= 1);
    QCOMPARE(emptyRowsTold(rig.window.problems[1]), withEmpty);
    QVERIFY(rig.data().endsWith("Stop,test\r\n"));
    QCOMPARE(rig.backup(), rig.data());
}

void TestRecovery::emptyRowsToldAreTheFilesOnTwoChannels_data()
{
    // When in the third scan the adapter is pulled out or the module falls silent (a scan's
    // channel steps are 1060 ms apart, Vin 0 first), for 12 s, more than a period.
    QTest::addColumn<bool>("silent"); // the module falls silent instead
    QTest::addColumn<int>("intoTheScanMs");
    for (const bool silent : {false, true}) {
        const char *fault = silent ? "silent" : "pulled out";
        QTest::addRow("%s while Vin 0 is read", fault) << silent << 500;
        QTest::addRow("%s while Vin 1 is read", fault) << silent << 1500;
        QTest::addRow("%s after the channels in use were read", fault) << silent << 5000;
        QTest::addRow("%s in the wait after the scan", fault) << silent << 9000;
    }
}

void TestRecovery::emptyRowsToldAreTheFilesOnTwoChannels()
{
    QFETCH(bool, silent);
    QFETCH(int, intoTheScanMs);
    PortRig rig;
    rig.window.ranges.fill("Not Used");
    rig.window.ranges[0] = "Type K";
    rig.window.ranges[1] = "Type J";
    rig.click();
    rig.run(2 * kTenSecondPeriodMs + intoTheScanMs);
    if (silent) {
        rig.module.setSilent(true);
        rig.run(12000);
        rig.module.setSilent(false);
    } else {
        QVERIFY(rig.pullOut());
        rig.run(12000);
        QVERIFY(rig.module.open());
    }
    rig.run(3 * kTenSecondPeriodMs);
    rig.click();

    QCOMPARE(rig.window.problems.size(), 2);
    int withEmpty = 0; // rows with an empty reading of Vin 0 or Vin 1, as the file has them
    for (const QByteArray &row : rig.rows()) {
        const QList<QByteArray> fields = row.split(',');
        withEmpty += fields.value(2).isEmpty() || fields.value(3).isEmpty() ? 1 : 0;
    }
    QVERIFY(withEmpty >= 1);
    QVERIFY2(emptyRowsTold(rig.window.problems[1]) == withEmpty,
             qPrintable(rig.window.problems[1] + "\n" + QString::fromLatin1(rig.data())));
}

void TestRecovery::lineDropsTenTimes()
{
    PortRig rig;
    rig.click();
    int toldEmpty = 0;
    for (int i = 0; i < 10; ++i) {
        rig.run(kTenSecondPeriodMs + 1777 * i % 5000);
        QVERIFY(rig.pullOut());
        rig.run(1500 + 300 * i);
        QVERIFY(rig.module.open());
        rig.run(kTenSecondPeriodMs / 2);
        QCOMPARE(rig.window.problems.size(), 2 * (i + 1));
        toldEmpty += emptyRowsTold(rig.window.problems.last());
    }
    rig.run(2 * kTenSecondPeriodMs);
    rig.click();

    for (int i = 0; i < 10; ++i) {
        QVERIFY(rig.window.problems[2 * i].startsWith("Lost the connection"));
        QVERIFY(rig.window.problems[2 * i + 1].startsWith("The connection on Com1 is back"));
    }
    int withEmpty = 0;
    for (const QByteArray &row : rig.rows())
        withEmpty += emptyReadings(row) > 0 ? 1 : 0;
    QCOMPARE(toldEmpty, withEmpty);
    QVERIFY(withEmpty <= 20);
    QCOMPARE(emptyReadings(rig.rows().last()), 0);
    QCOMPARE(rig.backup(), rig.data());
}

void TestRecovery::somethingElseOnThePathMeanwhile()
{
    PortRig rig;
    rig.click();
    rig.run(kTenSecondPeriodMs);
    QVERIFY(rig.pullOut());
    rig.run(2000);
    // For a while the path names a file that is no serial port: told once, however many
    // attempts fail for it.
    writeAll(rig.dir.filePath("notes.txt"), "not a port");
    QVERIFY(QFile::link(rig.dir.filePath("notes.txt"), rig.module.linkPath()));
    rig.run(5000);
    QCOMPARE(rig.window.problems.size(), 2);
    QVERIFY2(rig.window.problems[1].startsWith("Cannot ")
                 && rig.window.problems[1].contains(rig.module.linkPath())
                 && rig.window.problems[1].contains("tries the port again at every channel"),
             qPrintable(rig.window.problems[1]));
    QVERIFY(rig.module.open());
    rig.run(2 * kTenSecondPeriodMs);
    rig.click();
    QCOMPARE(rig.window.problems.size(), 3);
    QVERIFY(rig.window.problems[2].startsWith("The connection on Com1 is back after"));
    QCOMPARE(emptyReadings(rig.rows().last()), 0);
}

void TestRecovery::firstOpenMeetsNoSerialPort_data()
{
    // How far into the first scan the module's device takes the path's place (a scan's
    // channel steps are 1060 ms apart, Vin 0 first).
    QTest::addColumn<int>("intoTheScanMs");
    QTest::newRow("before Vin 0 is read") << 5;
    QTest::newRow("while Vin 0 is read") << 500;
    QTest::newRow("before Vin 1 is read") << 1065;
    QTest::newRow("after the channels in use were read") << 5000;
    QTest::newRow("in the wait after the scan") << 9000;
}

void TestRecovery::firstOpenMeetsNoSerialPort()
{
    QFETCH(int, intoTheScanMs);
    PortRig rig;
    rig.window.ranges.fill("Not Used");
    rig.window.ranges[0] = "Type K";
    rig.window.ranges[1] = "Type J";
    // The run starts as the recorder's does, on a path that names a file which takes no
    // line settings ("Inappropriate ioctl for device").
    rig.module.hangUp();
    writeAll(rig.dir.filePath("notes.txt"), "not a port");
    QVERIFY(QFile::link(rig.dir.filePath("notes.txt"), rig.module.linkPath()));
    rig.logger.setPortMayComeLater(true);
    rig.click();
    QVERIFY(rig.logger.isRunning());
    rig.run(intoTheScanMs);
    QVERIFY(rig.module.open());
    rig.run(3 * kTenSecondPeriodMs);
    rig.click();

    QCOMPARE(rig.window.problems.size(), 2);
    QVERIFY2(rig.window.problems[0].startsWith("Cannot open Com1 (" + rig.module.linkPath()),
             qPrintable(rig.window.problems[0]));
    QVERIFY2(rig.window.problems[1].startsWith("The connection on Com1 is back"),
             qPrintable(rig.window.problems[1]));
    QList<QByteArray> typeK, typeJ; // what the module reads in each channel's range
    for (quint64 n = 0; n < 10; ++n) {
        typeK << ModuleSimulator::valueFor("0F", 0, n);
        typeJ << ModuleSimulator::valueFor("0E", 1, n);
    }
    int withEmpty = 0;
    for (const QByteArray &row : rig.rows()) {
        const QList<QByteArray> fields = row.split(',');
        QVERIFY2(fields[2].isEmpty() || typeK.contains(fields[2]), row.constData());
        QVERIFY2(fields[3].isEmpty() || typeJ.contains(fields[3]), row.constData());
        withEmpty += fields[2].isEmpty() || fields[3].isEmpty() ? 1 : 0;
    }
    QVERIFY2(emptyRowsTold(rig.window.problems[1]) == withEmpty,
             qPrintable(rig.window.problems[1] + "\n" + QString::fromLatin1(rig.data())));
    QCOMPARE(emptyReadings(rig.rows().last()), 6);
}

void TestRecovery::stopDuringAnOutage()
{
    PortRig rig;
    rig.click();
    rig.run(kTenSecondPeriodMs);
    QVERIFY(rig.pullOut());
    rig.run(3000);
    rig.click();
    QVERIFY(rig.module.open());
    rig.run(kTenSecondPeriodMs); // nothing armed, nothing tried
    QVERIFY(!rig.port.isOpen());
    QVERIFY(rig.data().endsWith("Stop,test\r\n"));

    rig.click(); // a new run on the returned device: nothing to tell about the old outage
    rig.run(kTenSecondPeriodMs);
    rig.click();
    QCOMPARE(rig.window.problems.size(), 1);
    QCOMPARE(emptyReadings(rig.rows().last()), 0);
}

void TestRecovery::moduleSilentOrNot_data()
{
    QTest::addColumn<SimulatorFaults>("faults");
    QTest::addColumn<int>("emptyPerRow");
    QTest::addColumn<bool>("told");

    SimulatorFaults silent, noiseOnly, oneChannel;
    silent.silent = true;
    noiseOnly.silent = true;
    noiseOnly.noiseBytes = 4;
    oneChannel.onlyChannel = 3;
    QTest::newRow("silent from Start") << silent << 8 << true;
    QTest::newRow("noise only") << noiseOnly << 0 << false;
    QTest::newRow("one channel answering") << oneChannel << 7 << false;
}

void TestRecovery::moduleSilentOrNot()
{
    QFETCH(SimulatorFaults, faults);
    QFETCH(int, emptyPerRow);
    QFETCH(bool, told);
    PortRig rig(faults);
    rig.click();
    rig.run(kScanMs - 1060);
    QCOMPARE(rig.window.problems, QStringList{}); // not before a whole scan has passed
    rig.run(1060);
    QCOMPARE(rig.window.problems.size(), told ? 1 : 0); // at the end of the first scan
    rig.run(3 * kTenSecondPeriodMs);
    QVERIFY(rig.port.isOpen()); // a silent module is no lost port: nothing reopened
    rig.click();

    QCOMPARE(rig.window.problems.size(), told ? 1 : 0);
    if (told) {
        const QString &notice = rig.window.problems[0];
        QVERIFY2(
            notice.startsWith("No answer from the module on Com1 (" + rig.module.linkPath() + "): ")
                && notice.contains("address 01") && notice.contains("9600 baud")
                && notice.contains("the scan goes on"),
            qPrintable(notice));
    }
    const QList<QByteArray> rows = rig.rows();
    QCOMPARE(rows.size(), 3);
    for (const QByteArray &row : rows)
        QCOMPARE(emptyReadings(row), emptyPerRow);
    QVERIFY(rig.module.received().count('\r') >= 3 * 16); // every command, on the same port
    QCOMPARE(rig.backup(), rig.data());
}

void TestRecovery::moduleFallsSilentAndAnswersAgain()
{
    PortRig rig;
    rig.click();
    rig.run(2 * kTenSecondPeriodMs + 3000); // two rows, then silent in the middle of the third scan
    rig.module.setSilent(true);
    rig.run(3 * kTenSecondPeriodMs);
    QCOMPARE(rig.window.problems.size(), 1);
    rig.module.setSilent(false);
    rig.run(3 * kTenSecondPeriodMs);
    rig.click();

    const QStringList &told = rig.window.problems;
    QCOMPARE(told.size(), 2);
    QVERIFY(told[0].startsWith("No answer from the module on Com1"));
    QVERIFY2(told[1].contains(QRegularExpression(
                 "^The module on Com1 \\(.*\\) answers again after (2[89]|3[0-4]) s of silence; ")),
             qPrintable(told[1]));
    int withEmpty = 0;
    for (const QByteArray &row : rig.rows())
        withEmpty += emptyReadings(row) > 0 ? 1 : 0;
    QVERIFY(withEmpty >= 3);
    QCOMPARE(emptyRowsTold(told[1]), withEmpty);
    QCOMPARE(emptyReadings(rig.rows().last()), 0);
    QCOMPARE(rig.backup(), rig.data());
}

void TestRecovery::stopDuringSilence()
{
    SimulatorFaults silent;
    silent.silent = true;
    PortRig rig(silent);
    rig.click();
    rig.run(kTenSecondPeriodMs);
    QCOMPARE(rig.window.problems.size(), 1);
    rig.click();
    rig.module.setSilent(false);
    rig.run(kTenSecondPeriodMs); // nothing armed, nothing told

    rig.click(); // a new run, answered: nothing to tell about the old silence
    rig.run(2 * kTenSecondPeriodMs);
    rig.click();
    QCOMPARE(rig.window.problems.size(), 1);
    QCOMPARE(emptyReadings(rig.rows().last()), 0);
    QVERIFY(rig.data().endsWith("Stop,test\r\n"));
}

void TestRecovery::silentAfterTheLostPortIsBack()
{
    PortRig rig;
    rig.click();
    rig.run(kTenSecondPeriodMs);
    // The adapter is pulled out and comes back, but the module on it has lost its power.
    rig.module.setSilent(true);
    QVERIFY(rig.pullOut());
    rig.run(2 * kTenSecondPeriodMs); // longer than a scan: the port's own message tells it
    QCOMPARE(rig.window.problems.size(), 1);
    QVERIFY(rig.module.open());
    rig.run(2 * kTenSecondPeriodMs);
    rig.module.setSilent(false);
    rig.run(2 * kTenSecondPeriodMs);
    rig.click();

    const QStringList &told = rig.window.problems;
    QCOMPARE(told.size(), 4);
    QVERIFY(told[0].startsWith("Lost the connection on Com1"));
    QVERIFY(told[1].startsWith("The connection on Com1 is back"));
    QVERIFY(told[2].startsWith("No answer from the module on Com1"));
    QVERIFY(told[3].startsWith("The module on Com1"));
    // Each row with empty readings is counted by the one notice that covers it.
    int withEmpty = 0;
    for (const QByteArray &row : rig.rows())
        withEmpty += emptyReadings(row) > 0 ? 1 : 0;
    QVERIFY(emptyRowsTold(told[3]) >= 2);
    QVERIFY(emptyRowsTold(told[1]) + emptyRowsTold(told[3]) >= withEmpty);
    QCOMPARE(emptyReadings(rig.rows().last()), 0);
    QCOMPARE(rig.backup(), rig.data());
}

void TestRecovery::eachFileFailsAndCatchesUp()
{
    LoggerRig rig;
    const QString dataFolder = QFileInfo(rig.dataPath()).path();
    QVERIFY(QDir().mkpath(dataFolder));
    if (::mount("tc8018", QFile::encodeName(dataFolder).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a small file system here (needs root)");
    rig.window.ranges.fill("Type K");
    rig.click();
    QVERIFY(rig.runUntilRows(2));

    // The data file's disk fills up for a few scans, then space is freed.
    writeAll(dataFolder + "/filler", QByteArray(64 * 1024, 'x'));
    QVERIFY(rig.time.advanceUntil([&] { return !rig.window.problems.isEmpty(); },
                                  100 * kTenSecondPeriodMs));
    const int before = rig.rows();
    rig.time.advance(3 * kTenSecondPeriodMs);
    QVERIFY(QFile::remove(dataFolder + "/filler"));
    QVERIFY(rig.runUntilRows(rig.rows() + 1));
    // Then a folder stands in the backup file's place for a few scans.
    FolderInPlace folder(rig.backupPath());
    rig.time.advance(3 * kTenSecondPeriodMs);
    folder.remove();
    QVERIFY(rig.runUntilRows(rig.rows() + 1));
    rig.click();
    const QByteArray data = rig.data();
    ::umount(QFile::encodeName(dataFolder).constData());

    const QStringList &told = rig.window.problems;
    QCOMPARE(told.size(), 4);
    QVERIFY2(told[0].contains("data file") && told[0].contains("No space left"),
             qPrintable(told[0]));
    QVERIFY2(told[1].contains("the 4 lines it missed were written to it late"),
             qPrintable(told[1]));
    QVERIFY2(told[2].contains("backup file"), qPrintable(told[2]));
    QVERIFY2(told[3].contains("the 3 lines it missed were written to it late"),
             qPrintable(told[3]));
    QCOMPARE(rig.backup(), data);
    QCOMPARE(rowsOf(data).size(), before + 4 + 1 + 3 + 1);
}

void TestRecovery::bothFilesFailAndCatchUp()
{
    LoggerRig rig;
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    FolderInPlace data(rig.dataPath());
    FolderInPlace backup(rig.backupPath());
    rig.time.advance(3 * kTenSecondPeriodMs);
    QVERIFY(rig.running());
    data.remove();
    backup.remove();
    QVERIFY(rig.runUntilRows(2)); // one row more
    rig.click();

    const QStringList &told = rig.window.problems;
    QCOMPARE(told.size(), 3);
    QVERIFY(told[0].startsWith("Cannot write to either log file"));
    QVERIFY(told[1].contains("data file") && told[1].contains("the 3 lines it missed"));
    QVERIFY(told[2].contains("backup file") && told[2].contains("the 3 lines it missed"));
    QCOMPARE(rig.rows(), 5);
    QCOMPARE(rig.backup(), rig.data());
    QVERIFY(rig.data().endsWith("Stop,test\r\n"));
}

void TestRecovery::keptLinesReachTheirBound()
{
    // A week and a day with scans back to back: more rows than the data file may owe.
    LoggerRig rig;
    rig.window.rate = "none of the rates"; // no delay between scans
    rig.window.recordStatus = false;
    rig.port.recordSends = false;
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    FolderInPlace folder(rig.dataPath());
    const int missed = LogFile::kMaxKeptLines + 1000;
    QVERIFY(rig.time.advanceUntil(
        [&] { return rig.window.readingWrites >= kChannelCount * (missed + 1); },
        9LL * 24 * 3600 * 1000));
    folder.remove();
    QVERIFY(rig.runUntilRows(2)); // one row more
    rig.click();

    const QStringList &told = rig.window.problems;
    QCOMPARE(told.size(), 3);
    QVERIFY2(told[1].contains("has missed more lines than are kept for it (75000 lines)")
                 && told[1].contains("beginning with \"12/18/2026,09:00,"),
             qPrintable(told[1]));
    QVERIFY2(told[2].contains("the 75000 lines it missed were written to it late, in order; 1000 "
                              "lines before them had been given up"),
             qPrintable(told[2]));
    // The data file holds its first row, then the newest 75000 it missed and what followed.
    const QList<QByteArray> data = rowsOf(rig.data());
    const QList<QByteArray> backup = rowsOf(rig.backup());
    QCOMPARE(backup.size(), 1 + missed + 1);
    QCOMPARE(data.size(), 1 + LogFile::kMaxKeptLines + 1);
    QCOMPARE(data.mid(1), backup.mid(1 + 1000));
}

void TestRecovery::lastLineTorn_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("ending"); // what the logger writes first
    QTest::newRow("cut in the middle of a row")
        << QByteArray("Start,old\r\n12/18/2026,08:59,+00") << QByteArray("\r\n");
    QTest::newRow("cut between CR and LF")
        << QByteArray("Start,old\r\nStop,old\r") << QByteArray("\n");
    QTest::newRow("one byte") << QByteArray("S") << QByteArray("\r\n");
    QTest::newRow("whole") << QByteArray("Start,old\r\nStop,old\r\n") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestRecovery::lastLineTorn()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, ending);
    LoggerRig rig;
    QVERIFY(QDir().mkpath(QFileInfo(rig.dataPath()).path()));
    writeAll(rig.dataPath(), before);
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    rig.click();

    QCOMPARE(rig.window.problems, QStringList{});
    const QByteArray run = rig.backup();
    QVERIFY(run.startsWith("Start,test\r\n"));
    QCOMPARE(rig.data(), before + ending + run); // ended once, before the first line only
}

void TestRecovery::keptLinesWrittenAtClose()
{
    LoggerRig rig;
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    FolderInPlace folder(rig.dataPath());
    rig.time.advance(2 * kTenSecondPeriodMs);
    // The window closes with the data file still failing: the two rows it missed are told
    // on standard error, each whole; then once more with the file fixed.
    {
        const StandardErrorCapture errors;
        QCOMPARE(rig.logger.flushKeptLines(), 2);
        const QList<QByteArray> rows = dataRowsOf(rig.backup());
        QCOMPARE(rows.size(), 3);
        const QByteArray told = errors.text();
        QVERIFY2(
            told.startsWith("tc8018: 2 lines could not be written to the data file "
                            + QFile::encodeName(rig.dataPath()))
                && told.endsWith(":\n" + rows[1].chopped(1) + '\n' + rows[2].chopped(1) + '\n'),
            told.constData());
    }
    folder.remove();
    QCOMPARE(rig.logger.flushKeptLines(), 0);
    QCOMPARE(rig.data(), rig.backup());
    QVERIFY(!rig.data().contains("Stop,"));
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
