// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"
#include "log/LogFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include "Guards.h"
#endif

namespace {

// One text per channel; the heading line lists them in this order.
const QStringList kRanges{"Type K",   "Not Used", "Not Used", "Not Used",
                          "Not Used", "Not Used", "Not Used", "Not Used"};

std::array<QByteArray, 8> values(const QByteArray &first)
{
    // The other seven stay empty and still get their commas, so "+0025.1" is logged as
    // "+0025.1,,,,,,,".
    std::array<QByteArray, 8> v;
    v[0] = first;
    return v;
}

} // namespace

// Tests the writer of the two log files on real files: exact bytes, folders made on demand, and
// what remains when a write fails. Each append reports on the data file and the backup separately,
// and the tests rely on that to tell which of them failed.
class TestLogFiles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row. Replacing the pointer deletes the
    // previous folder with its contents, so no test sees files left by another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(),
                 qPrintable("cannot make a temporary folder: " + m_dir->errorString()));
    }
    void twoRunsByteForByte();
    void textsAndBytesUnchanged();
    void missingFoldersAreCreated();
    void oneFileFailingKeepsTheOther_data();
    void oneFileFailingKeepsTheOther();
#ifdef Q_OS_UNIX // a file size limit fills the disk on demand
    void failedAppendLeavesNoTornRow();
#endif

private:
    QString path(const QString &name) const
    {
        return m_dir->filePath(name);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLogFiles::twoRunsByteForByte()
{
    // Both runs go through one object, and the second start block must follow the first run
    // instead of replacing it.
    LogFiles log(path("data/8018.txt"), path("backup/8018.bak"));
    QVERIFY(log.appendStartBlock("test", kRanges).allWritten());
    QVERIFY(log.appendDataRow("12/18/2026", "09:05", values("+0025.1")).allWritten());
    QVERIFY(log.appendStopLine("test").allWritten());
    QVERIFY(log.appendStartBlock("second", kRanges).allWritten());
    QVERIFY(log.appendStopLine("second").allWritten());

    const QByteArray block =
        "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
        ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    // Lines end in CR LF, whatever the system.
    const QByteArray expected = "Start,test\r\n" + block + "12/18/2026,09:05,+0025.1,,,,,,,\r\n"
                                + "Stop,test\r\n" + "Start,second\r\n" + block + "Stop,second\r\n";
    QCOMPARE(readAll(log.dataPath()), expected);
    QCOMPARE(readAll(log.backupPath()), expected);
}

void TestLogFiles::textsAndBytesUnchanged()
{
    LogFiles log(path("d.txt"), path("b.bak"));
    // The comma belongs to the test: the name must be written as it is, without quotes.
    const QString name = QString::fromUtf8("Ofen 3, Süd");
    QStringList ranges = kRanges;
    ranges[1] = QString::fromUtf8("Typ K°");
    log.appendStartBlock(name, ranges);
    // The length of 4 keeps the leading NUL from ending the array. 0xFF is never valid in UTF-8,
    // so a detour through text would change it.
    const QByteArray raw("\x00\xff\r>", 4);
    log.appendDataRow("01/02/2027", "00:00", values(raw));

    const QByteArray file = readAll(log.dataPath());
    // In the system's 8-bit encoding: UTF-8 on Linux, the ANSI code page on Windows.
    QVERIFY(file.startsWith(("Start," + name + "\r\n").toLocal8Bit()));
    QVERIFY(file.contains(",,Type K," + ranges[1].toLocal8Bit() + ",Not Used"));
    QVERIFY(file.endsWith("01/02/2027,00:00," + raw + ",,,,,,,\r\n"));
    QCOMPARE(readAll(log.backupPath()), file);
}

void TestLogFiles::missingFoldersAreCreated()
{
    LogFiles log(path("derider/data/8018.txt"), path("derider/backup/8018.bak"));
    QVERIFY(log.appendStopLine("x").allWritten());
    QCOMPARE(readAll(log.dataPath()), QByteArray("Stop,x\r\n"));
    QCOMPARE(readAll(log.backupPath()), QByteArray("Stop,x\r\n"));
}

void TestLogFiles::oneFileFailingKeepsTheOther_data()
{
    // Relative names are placed in the test's folder, while one with a leading slash is used as it
    // stands.
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<bool>("dataFails");
    QTest::newRow("folder where the data file should be") << "data/8018.txt"
                                                          << "backup/8018.bak" << true;
    QTest::newRow("file where the backup folder should be") << "data/8018.txt"
                                                            << "blocker/8018.bak" << false;
#ifdef Q_OS_UNIX
    QTest::newRow("backup on a full disk") << "data/8018.txt"
                                           << "/dev/full" << false;
#endif
}

void TestLogFiles::oneFileFailingKeepsTheOther()
{
    QFETCH(QString, data);
    QFETCH(QString, backup);
    QFETCH(bool, dataFails);
    // A folder with the data file's own name makes opening that file fail.
    if (dataFails)
        QVERIFY(QDir().mkpath(path("data/8018.txt")));
    // Made for every row, but it matters only where the backup's path runs through it.
    writeAll(path("blocker"), "a file, not a folder");
    const QString backupPath = backup.startsWith('/') ? backup : path(backup);

    LogFiles log(path(data), backupPath);
    const LogWriteResult result = log.appendStartBlock("test", kRanges);
    // From here on the checks speak of the failed and the kept file, so one set serves both
    // directions.
    const FileWriteResult &failed = dataFails ? result.data : result.backup;
    const FileWriteResult &kept = dataFails ? result.backup : result.data;
    QVERIFY(!failed.ok);
    QVERIFY2(!failed.error.isEmpty(), "the reason is reported");
    QVERIFY(kept.ok);
    QVERIFY(readAll(dataFails ? backupPath : path(data)).startsWith("Start,test\r\n"));
}

#ifdef Q_OS_UNIX
void TestLogFiles::failedAppendLeavesNoTornRow()
{
    // A file size limit makes the disk "fill up" in the middle of the row.
    LogFiles log(path("d.txt"), path("b.bak"));
    // Both files now have the same size, so one limit stops them at the same point.
    QVERIFY(log.appendStartBlock("test", kRanges).allWritten());
    const QByteArray before = readAll(log.dataPath());

    // The row is 33 bytes long and 10 more are allowed, so the limit cuts it in the middle. The
    // optional lets the limit end by reset(), before the checks and the next append.
    std::optional<FileSizeLimit> limit(std::in_place, before.size() + 10);
    QVERIFY2(limit->applied(), qPrintable("cannot limit the file size: " + limit->error()));
    const LogWriteResult failed = log.appendDataRow("12/18/2026", "10:00", values("+0025.1"));
    limit.reset();

    QVERIFY(!failed.data.ok);
    QVERIFY(!failed.backup.ok);
    // The bytes that did get through must be gone again, in both files.
    QCOMPARE(readAll(log.dataPath()), before);
    QCOMPARE(readAll(log.backupPath()), before);

    // The row that failed comes first, once and whole.
    QVERIFY(log.appendDataRow("12/18/2026", "10:01", values("+0025.2")).allWritten());
    QCOMPARE(readAll(log.dataPath()),
             before + "12/18/2026,10:00,+0025.1,,,,,,,\r\n12/18/2026,10:01,+0025.2,,,,,,,\r\n");
    QCOMPARE(readAll(log.backupPath()), readAll(log.dataPath()));
}
#endif

QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_logfiles.moc"
