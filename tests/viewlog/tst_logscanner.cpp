// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// The scan of a file for its runs, the block reader's events under it, the parser taken over the
// same runs, and files that change or cannot be read as they are scanned.

#include "ViewLogFiles.h"
#include "log/FileAppend.h"
#include "viewlog/BlockReader.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogScanner.h"
#include "viewlog/ReadPlatform.h"
#include "viewlog/RunParser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

class TestLogScanner : public QObject, ViewLogFiles {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void scanFindsRuns_data();
    void scanFindsRuns();
    void readerEvents_data();
    void readerEvents();
    void rangeLineAfterRowsIsNotTheRuns();
    void parserAgreesWithScanner_data() { scanFindsRuns_data(); }
    void parserAgreesWithScanner();
    void readingLeavesTheFileToOthers();
    void unreadableFile();
    void fileChangedMidScan_data();
    void fileChangedMidScan();
    void manyCommasScanInLinearTime();
};

void TestLogScanner::scanFindsRuns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<qint64>("skippedOutside");

    const QByteArray r1 = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    const QByteArray r2 = "12/18/2026,09:06,+0025.3,,,,,,,\r\n";
    QTest::newRow("two runs") << block("a", r1) + block("b", r1 + r2)
                              << QStringList{"a 1 stopped 0 12/18/2026,09:05..12/18/2026,09:05",
                                             "b 2 stopped 0 12/18/2026,09:05..12/18/2026,09:06"}
                              << qint64(0);
    QTest::newRow("no stop line, then another run")
        << block("a", r1, false) + block("b", "")
        << QStringList{"a 1 open 0 12/18/2026,09:05..12/18/2026,09:05", "b 0 stopped 0 .."}
        << qint64(0);
    QTest::newRow("torn last line")
        << block("a", r1 + "12/18/2026,09:06,+00", false)
        << QStringList{"a 1 open 1 12/18/2026,09:05..12/18/2026,09:05"} << qint64(0);
    QTest::newRow("blank and foreign lines")
        << "junk before\r\n" + block("a", r1 + "\r\n" + "hello,world\r\n" + r2) + "\r\n"
        << QStringList{"a 2 stopped 2 12/18/2026,09:05..12/18/2026,09:06"} << qint64(2);
    QTest::newRow("bare CR and control bytes in a reading")
        << block("a", "12/18/2026,09:05,+00\r5.1,,,,,,,\r\n12/18/2026,09:06,\x01\x02,,,,,,,\r\n")
        << QStringList{"a 2 stopped 0 12/18/2026,09:05..12/18/2026,09:06"} << qint64(0);
    QTest::newRow("rows with fewer and more fields")
        << block("a", "12/18/2026,09:05,+0025.1\r\n12/18/2026,09:06,1,2,3,4,5,6,7,8,9,10\r\n")
        << QStringList{"a 2 stopped 0 12/18/2026,09:05..12/18/2026,09:06"} << qint64(0);
    QTest::newRow("invalid dates are foreign")
        << block("a", "02/30/2026,09:05,1,,,,,,,\r\n12/18/2026,25:00,1,,,,,,,\r\n" + r1)
        << QStringList{"a 1 stopped 2 12/18/2026,09:05..12/18/2026,09:05"} << qint64(0);
    QTest::newRow("test name with commas")
        << block("oven 3, north, door", r1)
        << QStringList{"oven 3, north, door 1 stopped 0 12/18/2026,09:05..12/18/2026,09:05"}
        << qint64(0);
    QByteArray lfOnly = block("a", r1 + r2);
    lfOnly.replace("\r\n", "\n");
    QTest::newRow("LF-only line ends")
        << lfOnly << QStringList{"a 2 stopped 0 12/18/2026,09:05..12/18/2026,09:06"} << qint64(0);
    QTest::newRow("stop and rows outside a run")
        << "Stop,x\r\n" + r1 + block("a", "") << QStringList{"a 0 stopped 0 .."} << qint64(2);
    QTest::newRow("empty file") << QByteArray() << QStringList{} << qint64(0);
    const QByteArray huge(2 << 20, 'n');
    QTest::newRow("over-long start and stop lines are skipped alike")
        << "Start," + huge + "\r\n" + block("a", r1, false) + "Stop," + huge + "\r\n"
        << QStringList{"a 1 open 1 12/18/2026,09:05..12/18/2026,09:05"} << qint64(1);
}

void TestLogScanner::scanFindsRuns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, runs);
    QFETCH(qint64, skippedOutside);

    const LogScanner::Result whole = LogScanner::scanFile(write(bytes));
    QVERIFY(whole.error.isEmpty());
    QCOMPARE(describeAll(whole.runs), runs);
    QCOMPARE(whole.skippedOutsideRuns, skippedOutside);
    for (int i = 0; i < whole.runs.size(); ++i)
        QCOMPARE(whole.runs[i].number, i + 1);

    // Fed a byte at a time, the streaming pass finds the same runs at the same offsets.
    LogScanner pieces;
    for (char byte : bytes)
        pieces.feed(&byte, 1);
    pieces.finish();
    QCOMPARE(describeAll(pieces.runs()), runs);
    for (int i = 0; i < whole.runs.size(); ++i) {
        QCOMPARE(pieces.runs()[i].startOffset, whole.runs[i].startOffset);
        QCOMPARE(pieces.runs()[i].endOffset, whole.runs[i].endOffset);
        QVERIFY(bytes.mid(whole.runs[i].startOffset).startsWith("Start,"));
    }
}

void TestLogScanner::readerEvents_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("events");

    const QByteArray start = "Start,a\r\n";                // 0-9
    const QByteArray r1 = "12/18/2026,09:05,1,,,,,,,\r\n"; // 27 bytes
    const QByteArray r2 = "12/18/2026,09:06,2,,,,,,,\r\n";
    QTest::newRow("a block") << start + kHeader + kRangesK + r1 + "Stop,a\r\n"
                             << QStringList{"Start 0-9", "Header 9-60", "Range 60-133",
                                            "Row 133-160", "Stop 160-168"};
    QTest::newRow("header and range lines after a row are skipped")
        << start + r1 + kHeader + kRangesK + r2
        << QStringList{"Start 0-9", "Row 9-36", "Skipped 36-87", "Skipped 87-160", "Row 160-187"};
    QTest::newRow("lines outside every run")
        << "Stop,x\n" + r1 + kHeader + start
        << QStringList{"Skipped 0-7 outside", "Skipped 7-34 outside", "Skipped 34-85 outside",
                       "Start 85-94"};
    QTest::newRow("a start line closes the run before")
        << start + r1 + start + r1
        << QStringList{"Start 0-9", "Row 9-36", "Start 36-45", "Row 45-72"};
    QTest::newRow("the clock set back, within a day and across days")
        << start + r2 + r1 + "12/17/2026,23:59,3,,,,,,,\r\n" + "12/18/2026,00:00,4,,,,,,,\r\n"
               + "01/01/2027,00:00,5,,,,,,,\r\n" + "12/31/2026,23:59,6,,,,,,,\r\n"
        << QStringList{"Start 0-9",  "Row 9-36",    "Row 36-63 back",  "Row 63-90 back",
                       "Row 90-117", "Row 117-144", "Row 144-171 back"};
    QTest::newRow("a torn last line is skipped, even one that looks like a stop line")
        << start + "Stop,a" << QStringList{"Start 0-9", "Skipped 9-15 torn"};

    // The longest line, for every kind of line alike: a line of exactly the longest length
    // is read, one byte more is skipped whatever it begins with, and leaves the run as it was.
    const qsizetype longest = BlockReader::kLongestLine;
    const QByteArray longStart = "Start," + QByteArray(longest - 6, 'n');
    const QByteArray longStop = "Stop," + QByteArray(longest - 5, 'n');
    const QByteArray longRow = "12/18/2026,09:07," + QByteArray(longest - 17, '1');
    const qint64 startEnd = longest + 2;
    QTest::newRow("lines of the longest length")
        << longStart + "\r\n" + longRow + "\r\n" + longStop + "\r\n"
        << QStringList{QString("Start 0-%1").arg(startEnd),
                       QString("Row %1-%2").arg(startEnd).arg(2 * startEnd),
                       QString("Stop %1-%2").arg(2 * startEnd).arg(3 * startEnd)};
    const qint64 tooLong = longest + 3;
    QTest::newRow("lines a byte longer")
        << start + longStart + "x\r\n" + r1 + longStop + "x\r\n" + longRow + "x\n" + "Stop,a\r\n"
               + longStart + "x"
        << QStringList{"Start 0-9",
                       QString("TooLong 9-%1").arg(9 + tooLong),
                       QString("Row %1-%2").arg(9 + tooLong).arg(36 + tooLong),
                       QString("TooLong %1-%2").arg(36 + tooLong).arg(36 + 2 * tooLong),
                       QString("TooLong %1-%2").arg(36 + 2 * tooLong).arg(36 + 3 * tooLong - 1),
                       QString("Stop %1-%2").arg(36 + 3 * tooLong - 1).arg(44 + 3 * tooLong - 1),
                       QString("TooLong %1-%2 torn outside")
                           .arg(44 + 3 * tooLong - 1)
                           .arg(44 + 4 * tooLong - 3)};
}

void TestLogScanner::readerEvents()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, events);
    QCOMPARE(eventsOf(bytes, 0), events);
    // In pieces that end anywhere in a line, or in its line end, the events are the same.
    for (const qsizetype piece : {1, 2, 7, 4096})
        QCOMPARE(eventsOf(bytes, piece), events);
}

void TestLogScanner::rangeLineAfterRowsIsNotTheRuns()
{
    // The range line of a run is the one before its first row: one that comes after is
    // skipped by every reader, the scanner, the parser and the publisher alike.
    const QByteArray later = ",,Type J,Type J,Type J,Type J,Type J,Type J,Type J,Type J\r\n";
    const QByteArray r1 = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    const QString path = write(block("a", r1 + later + r1));
    const QList<RunSummary> runs = LogScanner::scanFile(path).runs;
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].ranges.value(0), QStringLiteral("Type K"));
    QCOMPARE(runs[0].channelsInUse(), QList<int>{0});
    QCOMPARE(runs[0].skipped, 1);
    QCOMPARE(RunParser::readRun(path, runs[0], nullptr).rows.size(), 2);
}

void TestLogScanner::parserAgreesWithScanner()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(bytes);
    for (const RunSummary &run : LogScanner::scanFile(path).runs) {
        QString error;
        const RunData data = RunParser::readRun(path, run, &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(data.rows.size(), run.rows);
        QCOMPARE(data.summary.stopped, run.stopped);
        if (run.rows > 0) {
            QCOMPARE(data.rows.first().stamp, run.firstStamp);
            QCOMPARE(data.rows.last().stamp, run.lastStamp);
        }
    }
}

void TestLogScanner::readingLeavesTheFileToOthers()
{
    // While the viewer reads, the logger appends and another program renames or removes
    // the file (a rotation, an editor saving over it).
    const QByteArray start = block("a", "12/18/2026,09:05,+0025.1,,,,,,,\r\n", false);
    const QByteArray row = "12/18/2026,09:06,+0025.2,,,,,,,\r\n";
    const QString path = write(start);
    QFile reader;
    QVERIFY2(ReadPlatform::openShared(reader, path), qPrintable(reader.errorString()));
    const FileWriteResult appended = appendToFile(path, row);
    QVERIFY2(appended.ok, qPrintable(appended.error));
    const QString renamed = path + ".1";
    QVERIFY(QFile::rename(path, renamed));
    QCOMPARE(reader.readAll(), start + row);
    QVERIFY(QFile::remove(renamed));
}

void TestLogScanner::unreadableFile()
{
    const LogScanner::Result result = LogScanner::scanFile(m_dir.filePath("missing.txt"));
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.runs.isEmpty());
}

void TestLogScanner::fileChangedMidScan_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("passesChanged"); // how many passes see the file change under them
    QTest::newRow("cut short, as a copy-and-truncate rotation does") << "cut" << 1;
    QTest::newRow("emptied") << "empty" << 1;
    QTest::newRow("cut again while it is read again") << "cut" << 2;
    QTest::newRow("replaced under its name") << "replace" << 1;
}

void TestLogScanner::fileChangedMidScan()
{
    QFETCH(QString, change);
    QFETCH(int, passesChanged);
#ifndef Q_OS_UNIX
    if (change == "replace")
        QSKIP("Files are told apart by their device and inode number, which Windows lacks here");
#endif
    // A file of several pieces is changed after the first piece of a pass, while the scan
    // is under way; where the scan maps the file, a read past the new end is a bus error
    // that it must outlive.
    QByteArray rows;
    while (rows.size() < 6 << 20)
        rows += "12/18/2026,09:05,+0025.1,+0025.1,+0025.1,+0025.1,,,,\r\n";
    const QString path = write(block("big", rows) + block("last", rows));
    const QByteArray small = block("after the change", "12/18/2026,10:00,+0001.0,,,,,,,\r\n");
    int changes = 0;
    qint64 previous = -1;
    const LogScanner::Result result = LogScanner::scanFile(path, [&](qint64 done, qint64) {
        const bool firstPiece = previous < 0 || done <= previous;
        previous = done;
        if (changes < passesChanged && firstPiece) {
            ++changes;
            if (change == "cut") // below what this pass has read already, mapped or read
                QFile(path).resize(std::min<qint64>(done, 500000) - changes * 1000);
            else if (change == "empty")
                QFile(path).resize(0);
            else {
                const QString other = path + ".new";
                writeAll(other, small);
                QFile::remove(path);
                QFile::rename(other, path);
            }
        }
        return true;
    });
    QCOMPARE(changes, passesChanged);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.attempts, passesChanged + 1);
    // The runs are those of the file as it is now, as a fresh scan finds them.
    const LogScanner::Result fresh = LogScanner::scanFile(path);
    QCOMPARE(fresh.attempts, 1);
    QCOMPARE(describeAll(result.runs), describeAll(fresh.runs));
    QCOMPARE(result.size, QFile(path).size());
    QCOMPARE(result.file, LogInput::identityOf(path));
}

void TestLogScanner::manyCommasScanInLinearTime()
{
    // A range line, or another program's line starting with two commas, of a million
    // commas: a search over its splits that grows with their square takes hours; a
    // linear one, milliseconds. The bound only catches the first.
    const QString path = write(block("commas", "", false) + ",," + QByteArray(1000000, ',')
                               + "\r\n12/18/2026,09:05,+0025.1,,,,,,,\r\n");
    QElapsedTimer timer;
    timer.start();
    const LogScanner::Result result = LogScanner::scanFile(path);
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(describeAll(result.runs),
             QStringList{"commas 1 open 1 12/18/2026,09:05..12/18/2026,09:05"});
    QCOMPARE(result.runs[0].ranges[0], QString("Type K"));
}

QTEST_GUILESS_MAIN(TestLogScanner)
#include "tst_logscanner.moc"
