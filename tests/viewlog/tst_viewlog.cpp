// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"
#include "format/RowStamp.h"
#include "log/FileAppend.h"
#include "viewlog/BlockReader.h"
#include "viewlog/ChartData.h"
#include "viewlog/CsvExport.h"
#include "viewlog/FollowedLog.h"
#include "viewlog/LogFollower.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogLines.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RangeUnits.h"
#include "viewlog/ReadPlatform.h"
#include "viewlog/Readings.h"
#include "viewlog/RunParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

const QByteArray kHeader = "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n";
const QByteArray kRangesK = ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                            "Not Used\r\n";

QByteArray block(const QByteArray &name, const QByteArray &rows, bool stop = true)
{
    return "Start," + name + "\r\n" + kHeader + kRangesK + rows
           + (stop ? "Stop," + name + "\r\n" : QByteArray());
}

// A run as "name rows stopped skipped first..last".
QString describe(const RunSummary &run)
{
    return QStringLiteral("%1 %2 %3 %4 %5..%6")
        .arg(run.testName)
        .arg(run.rows)
        .arg(run.stopped ? "stopped" : "open")
        .arg(run.skipped)
        .arg(QString::fromLatin1(run.firstStamp), QString::fromLatin1(run.lastStamp));
}

// The events of the bytes, as "Kind start-end" with " back", " torn" and " outside" where
// they apply, fed in pieces of `piece` bytes (0: all at once).
QStringList eventsOf(const QByteArray &bytes, qsizetype piece)
{
    static const char *const kNames[] = {"Start", "Header",  "Range",  "Row",
                                         "Stop",  "Skipped", "TooLong"};
    QStringList events;
    const auto take = [&](const BlockReader::Event &e) {
        QString text = QStringLiteral("%1 %2-%3").arg(kNames[int(e.kind)]).arg(e.start).arg(e.end);
        if (e.clockBack)
            text += " back";
        if (e.torn)
            text += " torn";
        if (!e.inRun)
            text += " outside";
        if (e.kind != BlockReader::Kind::TooLong
            && e.line.size() + (e.torn ? 0 : 1) > e.end - e.start)
            text += " line longer than its offsets";
        events << text;
    };
    BlockReader reader;
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(1, bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += step)
        reader.feed(bytes.constData() + at, qMin(step, bytes.size() - at), take);
    reader.finish(take);
    return events;
}

QStringList describeAll(const QList<RunSummary> &runs)
{
    QStringList all;
    for (const RunSummary &run : runs)
        all << describe(run);
    return all;
}

} // namespace

class TestViewLog : public QObject {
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
    void rangeTextsWithCommas_data();
    void rangeTextsWithCommas();
    void eightBitTexts_data();
    void eightBitTexts();
    void plainNumbers_data();
    void plainNumbers();
    void csvOfKnownFile();
    void chartSeries();
    void axesOfOneUnit_data();
    void axesOfOneUnit();
    void axesOfAFollowedRun();
    void rowsSharingAMinuteAreSpread();
    void decimationKeepsExtremesAndGaps();
    void decimationByBlocksIsExact_data();
    void decimationByBlocksIsExact();
    void followerReadsOnlyAppendedBytes();
    void followerSeesAFileRenamedOver();
    void followedLogTakesAppendedLinesIntoItsRuns();
    void followedLogLeavesLinesToItsOwner();
    void followedLogTellsAChangeOnce_data();
    void followedLogTellsAChangeOnce();
    void readingLeavesTheFileToOthers();
    void unreadableFile();
    void fileChangedMidScan_data();
    void fileChangedMidScan();
    void manyCommasScanInLinearTime();
    void clockGoesBack();
    void clockSetForward();
    void spreadsheetCsv_data();
    void spreadsheetCsv();

private:
    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QString("f%1.txt").arg(++m_files));
        writeAll(path, bytes);
        return path;
    }
    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestViewLog::scanFindsRuns_data()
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

void TestViewLog::scanFindsRuns()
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

void TestViewLog::readerEvents_data()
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

void TestViewLog::readerEvents()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, events);
    QCOMPARE(eventsOf(bytes, 0), events);
    // In pieces that end anywhere in a line, or in its line end, the events are the same.
    for (const qsizetype piece : {1, 2, 7, 4096})
        QCOMPARE(eventsOf(bytes, piece), events);
}

void TestViewLog::rangeLineAfterRowsIsNotTheRuns()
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

void TestViewLog::parserAgreesWithScanner()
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

void TestViewLog::rangeTextsWithCommas_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("ranges");
    QTest::newRow("eight plain texts")
        << QByteArray("Type K,Type J,+/- 1V,Not Used,Not Used,Not Used,Not Used,Not Used")
        << QStringList{"Type K",   "Type J",   "+/- 1V",   "Not Used",
                       "Not Used", "Not Used", "Not Used", "Not Used"};
    QTest::newRow("one typed text with a comma")
        << QByteArray("Type K,0,5 bar,+/- 1V,Not Used,Not Used,Not Used,Not Used,Not Used")
        << QStringList{"Type K",   "0,5 bar",  "+/- 1V",   "Not Used",
                       "Not Used", "Not Used", "Not Used", "Not Used"};
    QTest::newRow("typed texts at both ends")
        << QByteArray("a,b,Type K,Type K,Type K,Type K,Type K,Type K,c,d,e")
        << QStringList{"a,b", "Type K", "Type K", "Type K", "Type K", "Type K", "Type K", "c,d,e"};
    QTest::newRow("two unknown neighbours: the left one takes the extra field")
        << QByteArray("x,y,z,Type K,Type K,Type K,Type K,Type K,Type K")
        << QStringList{"x,y", "z", "Type K", "Type K", "Type K", "Type K", "Type K", "Type K"};
    QTest::newRow("short line padded")
        << QByteArray("Type K,Type J") << QStringList{"Type K", "Type J", "", "", "", "", "", ""};
    QByteArray typed = "a";
    for (int i = 0; i < 200; ++i)
        typed += ",a";
    QTest::newRow("a typed text of 201 fields")
        << typed + ",Type K,Type K,Type K,Type K,Type K,Type K,Type K"
        << QStringList{QString::fromLatin1(typed),
                       "Type K",
                       "Type K",
                       "Type K",
                       "Type K",
                       "Type K",
                       "Type K",
                       "Type K"};
    QTest::newRow("more fields than typed texts make")
        << QByteArray(300, ',') << QStringList(kChannelCount, QString());
}

void TestViewLog::rangeTextsWithCommas()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, ranges);
    QCOMPARE(LogLines::recoverRanges(line), ranges);
}

void TestViewLog::eightBitTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The logger on Linux writes UTF-8.
    QTest::newRow("plain ASCII") << QByteArray("oven 3") << QString("oven 3");
    QTest::newRow("UTF-8") << QByteArray("Ofen 850 \xc2\xb0"
                                         "C, Pr\xc3\xbc"
                                         "fung \xc2\xb5V")
                           << QString::fromUtf8("Ofen 850 °C, Prüfung µV");
    QTest::newRow("UTF-8, three bytes") << QByteArray("\xe2\x82\xac 5") << QString::fromUtf8("€ 5");
    // The logger on Windows writes its code page: Windows-1252 in western Europe and the
    // Americas, where 0x80 to 0x9F are not Latin-1's control characters.
    QTest::newRow("Windows-1252, Latin-1 range") << QByteArray("Ofen 850 \xb0"
                                                               "C, Pr\xfc"
                                                               "fung \xb5V")
                                                 << QString::fromUtf8("Ofen 850 °C, Prüfung µV");
    QTest::newRow("Windows-1252, 0x80 to 0x9F")
        << QByteArray("\x80 5 \x96 \x84test\x93 \x99 \x8a\x9a\x9f")
        << QString::fromUtf8("€ 5 – „test“ ™ ŠšŸ");
    QTest::newRow("Windows-1252, unassigned bytes kept")
        << QByteArray("a\x81"
                      "b\x8d\x8f\x90\x9d")
        << QString::fromUtf8("a\u0081b\u008d\u008f\u0090\u009d");
    QTest::newRow("Windows-1252 that starts like UTF-8")
        << QByteArray("\xc3(") << QString::fromUtf8("Ã(");
    // A NUL or an escape sequence would end or garble the list in a C string or on a
    // terminal: each shows as U+FFFD.
    QTest::newRow("control characters")
        << QByteArray("a\0b\x1b[31m\x7f", 9) << QString::fromUtf8("a\uFFFDb\uFFFD[31m\uFFFD");
}

void TestViewLog::eightBitTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
#ifdef Q_OS_WIN
    if (QString::fromLocal8Bit("\x80") != QString::fromUtf8("€"))
        QSKIP("Windows reads its own code page here, and this system's is not Windows-1252");
#endif
    // The test name and a typed range text, as a run's start and range lines hold them.
    const QString path =
        write("Start," + bytes + "\r\n" + kHeader
              + ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used," + bytes + "\r\n");
    const QList<RunSummary> runs = LogScanner::scanFile(path).runs;
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].testName, text);
    QCOMPARE(runs[0].ranges.value(7), text);
}

void TestViewLog::plainNumbers_data()
{
    QTest::addColumn<QByteArray>("reading");
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("plus and zeros") << QByteArray("+0025.0") << QByteArray("25.0");
    // More digits than a double holds: exported as written, never drawn as a zero.
    QTest::newRow("overflow") << "+" + QByteArray(400, '9') << QByteArray(400, '9');
    QTest::newRow("negative") << QByteArray("-0003.10") << QByteArray("-3.10");
    QTest::newRow("zero") << QByteArray("+0000.0") << QByteArray("0.0");
    QTest::newRow("no integer digits") << QByteArray("+.5") << QByteArray("0.5");
    QTest::newRow("integer") << QByteArray("0012") << QByteArray("12");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("garbled") << QByteArray("+00\r5.1") << QByteArray();
    QTest::newRow("space") << QByteArray(" +25.0") << QByteArray();
    QTest::newRow("sign only") << QByteArray("+.") << QByteArray();
    QTest::newRow("module error") << QByteArray("?01") << QByteArray();
    QTest::newRow("negative zero") << QByteArray("-0000.0") << QByteArray("-0.0");
    QTest::newRow("mark, no decimals") << QByteArray("+007.") << QByteArray("7.");
    // More digits than a float holds: the row keeps the text beside its nearest float.
    QTest::newRow("nine digits") << QByteArray("+1234567.89") << QByteArray("1234567.89");
    QTest::newRow("twenty digits")
        << QByteArray("-12345678901234567890") << QByteArray("-12345678901234567890");
    QTest::newRow("four decimals") << QByteArray("+0.5700") << QByteArray("0.5700");
}

void TestViewLog::plainNumbers()
{
    QFETCH(QByteArray, reading);
    QFETCH(QByteArray, plain);
    QCOMPARE(plainNumber(reading), plain);
    QCOMPARE(readingValue(reading).has_value(), !plain.isEmpty() && plain.size() < 400);

    // A run's rows keep the reading as a number and give back its text byte for byte,
    // beside a row of another shape on the same channel.
    RunRows rows;
    RunRows::Fields fields;
    for (const QByteArray &text : {reading, QByteArray("+0025.0"), reading}) {
        fields[3] = {text.constData(), text.size()};
        rows.append("12/18/2026,09:05", 0, fields);
    }
    for (qsizetype row : {0, 2}) {
        QCOMPARE(rows.reading(row, 3), reading);
        QByteArray exported;
        rows.appendPlainNumber(exported, row, 3, ',');
        QCOMPARE(exported, QByteArray(plain).replace('.', ','));
        const std::optional<double> value = readingValue(reading);
        if (value && std::abs(*value) < 1e30)
            QCOMPARE(rows.value(row, 3), float(*value));
        else
            QVERIFY(std::isnan(rows.value(row, 3)));
        QCOMPARE(rows.at(row).readings[3], reading);
        QCOMPARE(rows.number(row, 3), readingValue(reading));
        QCOMPARE(rows.stamp(row), QByteArray("12/18/2026,09:05"));
    }
    QCOMPARE(rows.reading(1, 3), QByteArray("+0025.0"));

    // The chart's readout shows the number its text reads as, with the digits written, not
    // the float drawn ("1234567.89", not "1234567.88").
    RunData run;
    run.summary.ranges = QStringList{"Not Used", "Not Used", "Not Used", "Type K",
                                     "Not Used", "Not Used", "Not Used", "Not Used"};
    run.rows = rows;
    const ChartData chart = ChartData::forRun(run);
    const qsizetype mark = reading.indexOf('.');
    const int decimals = mark < 0 ? 0 : int(reading.size() - mark - 1);
    const std::optional<double> written = readingValue(reading);
    QCOMPARE(chart.valueText(chart.series[0], 0),
             written ? QString::number(*written, 'f', decimals) : QString());
}

void TestViewLog::csvOfKnownFile()
{
    const QByteArray file = "Start,first\r\n" + kHeader
                            + ",,Type K,Not Used,0,5 bar,Not Used,Not Used,Not Used,"
                              "Not Used,+/- 20mA\r\n"
                              "12/18/2026,09:05,+0025.1,,+001.50,,,,,-04.000\r\n"
                              "12/18/2026,09:05,garbled\x01,,,,,,,+12.500\r\n"
                              "Stop,first\r\n";
    const QString path = write(file);
    const QList<RunSummary> runs = LogScanner::scanFile(path).runs;
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].channelsInUse(), (QList<int>{0, 2, 7}));
    const QByteArray expected = "timestamp,Vin 0 (Type K),\"Vin 2 (0,5 bar)\",Vin 7 (+/- 20mA)\r\n"
                                "2026-12-18T09:05,25.1,1.50,-4.000\r\n"
                                "2026-12-18T09:05,,,12.500\r\n";
    QCOMPARE(runAsCsv(RunParser::readRun(path, runs[0], nullptr)), expected);
}

void TestViewLog::axesOfOneUnit_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QList<double>>("levels"); // Vin 0 to Vin 2, all Type K
    QTest::addColumn<QString>("axes");         // the axis of each channel, and whose it is

    using Choice = ChartData::AxisChoice;
    QTest::newRow("one unit, one axis")
        << int(Choice::PerUnit) << QList<double>{850, 90, 25} << "0 0 0 / -1";
    QTest::newRow("the load apart from the door and the room")
        << int(Choice::Chosen) << QList<double>{850, 90, 60} << "0 1 1 / 0 -1";
    QTest::newRow("two zones of a furnace together")
        << int(Choice::Chosen) << QList<double>{850, 835, 842} << "0 0 0 / -1";
    QTest::newRow("one axis per channel")
        << int(Choice::PerChannel) << QList<double>{850, 835, 842} << "0 1 2 / 0 1 2";
}

// The chart chooses an axis of its own for a channel far from the others of its unit, by
// where its readings mostly lie: the load's heating up from the room's 20 °C does not count.
void TestViewLog::axesOfOneUnit()
{
    QFETCH(int, choice);
    QFETCH(QList<double>, levels);
    QFETCH(QString, axes);
    QByteArray file = "Start,furnace\r\n" + kHeader
                      + ",,Type K,Type K,Type K,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    for (int m = 0; m < 600; ++m) {
        QByteArray row = QStringLiteral("12/18/2026,%1:%2")
                             .arg(m / 60, 2, 10, QLatin1Char('0'))
                             .arg(m % 60, 2, 10, QLatin1Char('0'))
                             .toLatin1();
        for (int c = 0; c < 3; ++c) {
            const double heated = m < 30 ? 20 + (levels[c] - 20) * m / 30 : levels[c];
            row += ',' + QByteArray::number(heated + (m % 7) * 0.5, 'f', 1);
        }
        file += row + ",,,,,\r\n";
    }
    const QString path = write(file);
    ChartData chart = ChartData::forRun(
        RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr));
    chart.setAxisChoice(ChartData::AxisChoice(choice));
    QStringList got;
    for (const ChartSeries &s : chart.series)
        got << QString::number(s.axis);
    got << "/";
    for (int channel : chart.axisChannels)
        got << QString::number(channel);
    QCOMPARE(got.join(' '), axes);
}

// A followed run chooses its axes as the same rows read at once would, row by row: as the
// door's channel lies apart from the load's or close to it, through gaps, and with rows
// sharing a minute across the blocks the chart keeps.
void TestViewLog::axesOfAFollowedRun()
{
    const QByteArray header = "Start,furnace\r\n" + kHeader
                              + ",,Type K,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,"
                                "Not Used\r\n";
    QByteArrayList rows;
    for (int i = 0; i < 1500; ++i) {
        const int m = i / 3;
        const double load = 850 + (i % 5);
        // By the load in a few blocks out of order, about one in ten, so that the door's
        // band hangs on which of its blocks' extremes are the 90th percentile.
        const double door = (i / 64) * 7 % 11 == 3 ? 840 + (i % 3) : 60 + (i % 3);
        rows << QStringLiteral("12/18/2026,%1:%2,%3,%4,,,,,,")
                    .arg(m / 60, 2, 10, QLatin1Char('0'))
                    .arg(m % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 97 == 5 ? QStringLiteral("xx") : QString::number(load, 'f', 1))
                    .arg(door, 0, 'f', 1)
                    .toLatin1();
    }
    const QString path = write(header + rows.first() + "\r\n");
    RunParser follow(LogScanner::scanFile(path).runs.value(0));
    follow.feedLine("Start,furnace", 13);
    ChartData followed = ChartData::forRun(RunData{follow.data().summary, {}});
    followed.setAxisChoice(ChartData::AxisChoice::Chosen);
    QStringList seen; // the axes, each time they changed
    for (const QByteArray &line : rows) {
        const qsizetype before = follow.data().rows.size();
        follow.feedLine(line.constData(), line.size());
        followed.appendRows(follow.data(), before);
        ChartData atOnce = ChartData::forRun(follow.data());
        atOnce.setAxisChoice(ChartData::AxisChoice::Chosen);
        const auto axes = [](const ChartData &chart) {
            QStringList out;
            for (const ChartSeries &s : chart.series)
                out << QString::number(s.axis);
            return out.join(' ');
        };
        QCOMPARE(axes(followed), axes(atOnce));
        QCOMPARE(followed.axisChannels, atOnce.axisChannels);
        if (seen.isEmpty() || seen.last() != axes(followed))
            seen << axes(followed);
    }
    // Apart from the first row on, and together while the door's readings by the load's are
    // more than a tenth of them.
    QCOMPARE(seen.value(0), QString("0 1"));
    QVERIFY(seen.contains("0 0"));
}

void TestViewLog::chartSeries()
{
    const QByteArray file = "Start,mixed\r\n" + kHeader
                            + ",,Type K,+/- 1V,Not Used,Type J,0-10 bar,Not Used,Not Used,"
                              "Not Used\r\n"
                              "12/18/2026,09:05,+0025.1,+0.5000,,+0030.0,+003.0,,,\r\n"
                              "12/18/2026,09:06,,-0.2500,,xx,+004.0,,,\r\n"
                              "12/18/2026,09:07,+0026.0,+0.1000,,+0031.0,+005.0,,,\r\n";
    const QString path = write(file);
    const RunData run = RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr);
    const ChartData chart = ChartData::forRun(run);
    QCOMPARE(chart.axisUnits, (QStringList{"°C", "V", ""}));
    QCOMPARE(chart.series.size(), 4);
    QCOMPARE(chart.series[0].name, QString("Vin 0 (Type K)"));
    QCOMPARE(chart.series[2].name, QString("Vin 3 (Type J)"));
    QCOMPARE(chart.series[0].axis, 0);
    QCOMPARE(chart.series[1].axis, 1);
    QCOMPARE(chart.series[2].axis, 0);
    QCOMPARE(chart.series[3].axis, 2);
    QCOMPARE(chart.series[0].y[0], 25.1f);
    QVERIFY(std::isnan(chart.series[0].y[1])); // empty: a gap, not a zero
    QVERIFY(std::isnan(chart.series[2].y[1])); // garbled: a gap
    QCOMPARE(chart.series[1].y[1], -0.25f);
    QCOMPARE(chart.x[1] - chart.x[0], 60000.0);
    QVERIFY(!chart.minutesShared);
    // The gap splits the line in two.
    QCOMPARE(decimate(chart.x, chart.series[0].y, chart.x[0], chart.x[2], 500).size(), 2);
    QCOMPARE(unitForRange("+/- 15mV"), QString("mV"));
    QCOMPARE(unitForRange("+/- 20mA"), QString("mA"));
    QCOMPARE(unitForRange("type k"), QString());
}

void TestViewLog::rowsSharingAMinuteAreSpread()
{
    QByteArray rows;
    for (int i = 0; i < 6; ++i)
        rows += "12/18/2026,09:05,+0025.0,,,,,,,\r\n";
    rows += "12/18/2026,09:06,+0025.0,,,,,,,\r\n";
    const QString path = write(block("a", rows, false));
    RunData run = RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr);
    ChartData chart = ChartData::forRun(run);
    QVERIFY(chart.minutesShared);
    QCOMPARE(chart.x.size(), 7);
    QCOMPARE(chart.x[1] - chart.x[0], 10000.0);
    QCOMPARE(chart.x[6] - chart.x[0], 60000.0);

    // A followed row joining the last minute re-spaces that minute only.
    const QByteArray more = "12/18/2026,09:06,+0026.0,,,,,,,";
    RunParser follow(run.summary);
    QByteArray all = "Start,a\r\n" + rows + more + "\r\n";
    LogLines::forEachLine(all, [&](const char *l, qsizetype n) { follow.feedLine(l, n); });
    chart.appendRows(follow.data(), run.rows.size());
    QCOMPARE(chart.x.size(), 8);
    QCOMPARE(chart.x[7] - chart.x[6], 30000.0);
    QCOMPARE(chart.series[0].y[7], 26.0f);
    QCOMPARE(chart.x, ChartData::forRun(follow.data()).x);
}

void TestViewLog::decimationKeepsExtremesAndGaps()
{
    QVector<double> x;
    QVector<float> y;
    for (int i = 0; i < 10000; ++i) {
        x << i;
        y << float(std::sin(i / 100.0));
    }
    y[5000] = 7.0f; // a spike one row wide
    y[5001] = -7.0f;
    y[8000] = std::nanf("");
    const QVector<Polyline> lines = decimate(x, y, 0, 9999, 100);
    QCOMPARE(lines.size(), 2);
    qsizetype points = 0;
    double top = -100, bottom = 100;
    for (const Polyline &line : lines)
        for (const QPointF &p : line) {
            ++points;
            top = std::max(top, p.y());
            bottom = std::min(bottom, p.y());
        }
    QVERIFY2(points <= 2 * 102 + 2, qPrintable(QString::number(points)));
    QCOMPARE(top, 7.0);
    QCOMPARE(bottom, -7.0);
    QVERIFY(lines[0].last().x() < 8000 && lines[1].first().x() > 8000);
}

void TestViewLog::decimationByBlocksIsExact_data()
{
    QTest::addColumn<double>("from"); // of the run's span
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("columns");
    QTest::newRow("whole run, many rows a column") << 0.0 << 1.0 << 300;
    QTest::newRow("a block's rows across two columns") << 0.0 << 1.0 << 1500;
    QTest::newRow("zoomed in, few rows a column") << 0.40 << 0.42 << 300;
    QTest::newRow("edges inside blocks") << 0.1234 << 0.8766 << 97;
}

void TestViewLog::decimationByBlocksIsExact()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, columns);
    // Six rows a minute with a spike, a gap and a wave; the blocks must give the lines that
    // looking at every row gives.
    RunData run;
    run.summary.ranges = QStringList{"Type K"};
    for (int c = 1; c < kChannelCount; ++c)
        run.summary.ranges << "Not Used";
    const QDateTime start(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 20000; ++i) {
        RunRow row;
        row.stamp = RowStamp::at(start.addSecs(60 * (i / 6))).text();
        row.minuteMsecs = start.addSecs(60 * (i / 6)).toMSecsSinceEpoch();
        const double v = i == 7777 ? 900.0 : 100 * std::sin(i / 50.0);
        row.readings[0] = (i >= 12000 && i < 12010) ? QByteArray() : QByteArray::number(v, 'f', 1);
        run.rows.append(row);
    }
    const ChartData chart = ChartData::forRun(run);
    const double span = chart.x.last() - chart.x.first();
    const double x0 = chart.x.first() + from * span, x1 = chart.x.first() + to * span;
    const ChartSeries &s = chart.series[0];
    QCOMPARE(decimate(chart.x, s.y, x0, x1, columns, {}, s.blocks),
             decimate(chart.x, s.y, x0, x1, columns));
}

void TestViewLog::followerReadsOnlyAppendedBytes()
{
    const QByteArray start = block("a", "12/18/2026,09:05,+0025.1,,,,,,,\r\n", false);
    const QString path = write(start);
    LogFollower follower(path, start.size());
    QSignalSpy appended(&follower, &LogFollower::linesAppended);
    follower.start();

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:06,+00");
    file.flush();
    QVERIFY(!appended.wait(1200)); // half a line is not handed on
    const QByteArray rest = "25.2,,,,,,,\r\n";
    file.write(rest);
    file.flush();
    QVERIFY(appended.wait(10000));
    QCOMPARE(appended.takeFirst().at(0).toByteArray(), "12/18/2026,09:06,+0025.2,,,,,,,\r\n");
    QCOMPARE(follower.offset(), start.size() + 33);
    // Reads began at the old end of the file: never the bytes it already had.
    QVERIFY(follower.bytesRead() < 2 * 33);

    file.resize(10);
    QSignalSpy shrank(&follower, &LogFollower::fileShrank);
    QVERIFY(shrank.wait(10000));
}

void TestViewLog::readingLeavesTheFileToOthers()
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

void TestViewLog::followerSeesAFileRenamedOver()
{
#ifndef Q_OS_UNIX
    QSKIP("Files are told apart by their device and inode number, which Windows lacks here");
#endif
    const QByteArray start = block("old", "12/18/2026,09:05,+0025.1,,,,,,,\r\n", false);
    const QString path = write(start);
    LogFollower follower(path, start.size());
    follower.setFile(LogInput::identityOf(path));
    QSignalSpy replaced(&follower, &LogFollower::fileReplaced);
    QSignalSpy appended(&follower, &LogFollower::linesAppended);
    follower.start();
    // A longer file renamed over the followed one, as editors and rotation tools do: its
    // bytes past the old end are not the old run's rows.
    const QString other = write(block("new", "12/19/2026,10:00,+0030.0,,,,,,,\r\n"
                                             "12/19/2026,10:01,+0030.0,,,,,,,\r\n"));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(other, path));
    QVERIFY(replaced.wait(2000));
    QCOMPARE(appended.size(), 0);
}

void TestViewLog::followedLogTakesAppendedLinesIntoItsRuns()
{
    const QByteArray r1 = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    const QByteArray r2 = "12/18/2026,09:06,+0025.2,,,,,,,\r\n";
    const QString path = write(block("a", r1, false));
    LogScanner scanner;
    const LogScanner::Result scan = LogScanner::scanFile(path, {}, &scanner);
    FollowedLog log(path);
    log.followOn(scanner, scan.file);
    // The runs as each batch of lines finds them: the lines are in them already.
    QStringList seen;
    connect(&log, &FollowedLog::linesAppended, this,
            [&] { seen << describeAll(log.runs()).join(QLatin1Char('|')); });

    QVERIFY(appendToFile(path, r2 + "12/18/2026,09:0").ok);
    QVERIFY(log.check());
    QVERIFY(appendToFile(path, "7,+0025.3,,,,,,,\r\nStop,a\r\n" + block("b", r1, false)).ok);
    QVERIFY(log.check());
    QCOMPARE(seen, (QStringList{"a 2 open 0 12/18/2026,09:05..12/18/2026,09:06",
                                "a 3 stopped 0 12/18/2026,09:05..12/18/2026,09:07|"
                                "b 1 open 0 12/18/2026,09:05..12/18/2026,09:05"}));
    QCOMPARE(log.offset(), QFileInfo(path).size());
}

void TestViewLog::followedLogLeavesLinesToItsOwner()
{
    // Runs found up to an offset; a line read after it reaches them once it is taken.
    const QByteArray r1 = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    const QByteArray before = block("a", r1) + block("b", "", false);
    const QString path = write(before + r1);
    FollowedLog log(path);
    int events = 0;
    QString error;
    QVERIFY(log.followFrom(
        before.size(), [&](const BlockReader::Event &) { ++events; }, &error));
    QCOMPARE(events, 8); // a's five lines, b's start, header and range
    QCOMPARE(describe(log.scanner().current()), "b 0 open 0 ..");
    QVERIFY(log.scanner().inRun());

    QSignalSpy appended(&log, &FollowedLog::linesAppended);
    QVERIFY(log.check());
    QCOMPARE(appended.size(), 1);
    QCOMPARE(appended.at(0).at(0).toByteArray(), r1);
    QCOMPARE(log.scanner().current().rows, 0);
    FollowedLog::Ahead ahead =
        log.lineAhead(r1.constData(), r1.size() - 2, before.size(), before.size() + r1.size());
    QCOMPARE(ahead.event.kind, BlockReader::Kind::Row);
    QCOMPARE(ahead.runs.current().firstStamp, "12/18/2026,09:05");
    QCOMPARE(log.scanner().current().rows, 0); // not taken yet: read again when it must be
    log.take(std::move(ahead));
    QCOMPARE(log.scanner().current().rows, 1);

    QVERIFY(QFile::remove(path));
    QVERIFY(!log.check(&error));
    QVERIFY(!error.isEmpty());
}

void TestViewLog::followedLogTellsAChangeOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("lookForRewrites"); // as the publisher follows, not the viewer
    QTest::addColumn<FollowedLog::Change>("told");
    QTest::newRow("cut short") << "cut" << false << FollowedLog::Change::Shortened;
    QTest::newRow("cut short, looked at") << "cut" << true << FollowedLog::Change::Shortened;
#ifdef Q_OS_UNIX
    QTest::newRow("another file renamed over it")
        << "renamed" << false << FollowedLog::Change::Replaced;
#endif
    QTest::newRow("truncated and written again beyond the end read")
        << "rewritten" << true << FollowedLog::Change::Rewritten;
}

void TestViewLog::followedLogTellsAChangeOnce()
{
    QFETCH(QString, change);
    QFETCH(bool, lookForRewrites);
    QFETCH(FollowedLog::Change, told);
    const QByteArray start = block("old", "12/18/2026,09:05,+0025.1,,,,,,,\r\n", false);
    const QByteArray other = block("new", "12/19/2026,10:00,+0030.0,,,,,,,\r\n"
                                          "12/19/2026,10:01,+0030.0,,,,,,,\r\n");
    const QString path = write(start);
    FollowedLog log(path);
    log.setLookForRewrites(lookForRewrites);
    QString error;
    QVERIFY2(log.followFrom(start.size(), {}, &error), qPrintable(error));
    QSignalSpy changed(&log, &FollowedLog::changed);
    QSignalSpy appended(&log, &FollowedLog::linesAppended);
    if (change == "cut") {
        QFile file(path);
        QVERIFY(file.resize(10));
    } else if (change == "renamed") {
        const QString replacement = write(other);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(replacement, path));
    } else {
        writeAll(path, other);
    }
    QVERIFY(log.check());
    QCOMPARE(changed.size(), 0); // not from inside the look
    // Nothing more is read from a file that is no longer the one followed.
    QVERIFY(appendToFile(path, "12/19/2026,10:02,+0030.0,,,,,,,\r\n").ok);
    QVERIFY(log.check());
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<FollowedLog::Change>(), told);
    QCOMPARE(appended.size(), 0);
    QCoreApplication::processEvents(); // a second tell would be waiting by now
    QCOMPARE(changed.size(), 1);
}

void TestViewLog::unreadableFile()
{
    const LogScanner::Result result = LogScanner::scanFile(m_dir.filePath("missing.txt"));
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.runs.isEmpty());
}

void TestViewLog::fileChangedMidScan_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("passesChanged"); // how many passes see the file change under them
    QTest::newRow("cut short, as a copy-and-truncate rotation does") << "cut" << 1;
    QTest::newRow("emptied") << "empty" << 1;
    QTest::newRow("cut again while it is read again") << "cut" << 2;
    QTest::newRow("replaced under its name") << "replace" << 1;
}

void TestViewLog::fileChangedMidScan()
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

void TestViewLog::manyCommasScanInLinearTime()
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

void TestViewLog::clockGoesBack()
{
    // The autumn change: 02:00 to 02:59 is written twice, then 03:00 follows.
    QByteArray rows;
    for (const char *t : {"01:50", "02:00", "02:30", "02:59", "02:00", "02:00", "02:40", "03:00"})
        rows += QByteArray("10/25/2026,") + t + ",+0025.0,,,,,,,\r\n";
    const QString path = write(block("autumn", rows, false));
    const RunData run = RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr);
    const ChartData chart = ChartData::forRun(run);
    QVERIFY(chart.clockWentBack());
    QStringList written, again;
    for (qsizetype i = 0; i < chart.x.size(); ++i) {
        if (i > 0)
            QVERIFY2(chart.x[i] > chart.x[i - 1], qPrintable(QString::number(i)));
        written << QDateTime::fromMSecsSinceEpoch(qint64(chart.writtenAt(chart.x[i])), Qt::UTC)
                       .toString("HH:mm:ss");
        again << (chart.repeatedAt(chart.x[i]) ? "again" : "first");
    }
    // In file order, the two rows of the second 02:00 share its minute, and the times are
    // those written.
    QCOMPARE(written, (QStringList{"01:50:00", "02:00:00", "02:30:00", "02:59:00", "02:00:00",
                                   "02:00:30", "02:40:00", "03:00:00"}));
    QCOMPARE(again,
             (QStringList{"first", "first", "first", "first", "again", "again", "again", "first"}));
    QCOMPARE(chart.x[4] - chart.x[3], 60000.0); // the repeated hour follows the first one

    // Followed row by row, the chart is the same as read at once.
    RunParser follow(run.summary);
    follow.feedLine("Start,a", 7);
    ChartData followed = ChartData::forRun(RunData{run.summary, {}});
    const QList<QByteArray> lines = rows.split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const qsizetype before = follow.data().rows.size();
        follow.feedLine(line.constData(), line.size() - 1);
        followed.appendRows(follow.data(), before);
    }
    QCOMPARE(followed.x, chart.x);
    QCOMPARE(followed.segments.size(), chart.segments.size());
}

void TestViewLog::clockSetForward()
{
    // The spring change in a zone that has one: 01:59 is followed by 03:00, a minute later.
    const QByteArray zoneBefore = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QByteArray rows;
    for (const char *t : {"01:58", "01:59", "03:00", "03:01"})
        rows += QByteArray("03/29/2026,") + t + ",+0025.0,,,,,,,\r\n";
    const QString path = write(block("spring", rows, false));
    const RunData run = RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr);
    const ChartData chart = ChartData::forRun(run);
    const ChartData unchanged = ChartData::forRun(RunParser::readRun(
        path, LogScanner::scanFile(path).runs.value(0), nullptr)); // read twice, the same
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
    tzset();
    if (run.rows.minuteMsecs(2) - run.rows.minuteMsecs(1) != 60000)
        QSKIP("this system has no time zone data for Europe/Berlin");
    QVERIFY(chart.clockWentForward());
    QVERIFY(!chart.clockWentBack());
    QCOMPARE(chart.x, unchanged.x);
    // Charted by the time that passed: no hour between 01:59 and 03:00 ...
    QCOMPARE(chart.x[2] - chart.x[1], 60000.0);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(chart.writtenAt(chart.x[2])), Qt::UTC)
                 .toString("HH:mm"),
             QString("03:00"));
    QVERIFY(!chart.repeatedAt(chart.x[3]));
    // ... and the line does not run across the change: no point is made up in it.
    const ChartSeries &s = chart.series[0];
    QCOMPARE(
        decimate(chart.x, s.y, chart.x[0], chart.x[3], 500, lineBreaks(chart), s.blocks).size(), 2);
}

void TestViewLog::spreadsheetCsv_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("csv");
    // A typed range text with a comma, one with the separator's rival, "µ" and "ü".
    const QByteArray bom = "\xEF\xBB\xBF";
    QTest::newRow("en_US") << "en_US"
                           << bom
                                  + "timestamp,Vin 0 (Type K),\"Vin 1 (0,5 \xC2\xB5V)\","
                                    "Vin 2 (Fühler;2)\r\n"
                                    "2026-12-18 09:05,25.1,-3.10,\r\n";
    QTest::newRow("de_DE") << "de_DE"
                           << bom
                                  + "timestamp;Vin 0 (Type K);Vin 1 (0,5 \xC2\xB5V);"
                                    "\"Vin 2 (Fühler;2)\"\r\n"
                                    "2026-12-18 09:05;25,1;-3,10;\r\n";
    QTest::newRow("fr_FR, a comma too") << "fr_FR"
                                        << bom
                                               + "timestamp;Vin 0 (Type K);Vin 1 (0,5 \xC2\xB5V);"
                                                 "\"Vin 2 (Fühler;2)\"\r\n"
                                                 "2026-12-18 09:05;25,1;-3,10;\r\n";
}

void TestViewLog::spreadsheetCsv()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, csv);
    const QString path = write("Start,x\r\n" + kHeader
                               + ",,Type K,0,5 \xC2\xB5V,F\xC3\xBChler;2,Not Used,Not Used,"
                                 "Not Used,Not Used,Not Used\r\n"
                                 "12/18/2026,09:05,+0025.1,-0003.10,?01,,,,,\r\n");
    const QList<RunSummary> runs = LogScanner::scanFile(path).runs;
    const RunData run = RunParser::readRun(path, runs.value(0), nullptr);
    QCOMPARE(runAsCsv(run, CsvStyle::spreadsheet(QLocale(locale))), csv);
    // The plain CSV is unchanged by any of it.
    QVERIFY(runAsCsv(run).startsWith("timestamp,Vin 0 (Type K),\"Vin 1 (0,5 \xC2\xB5V)\""));
    QVERIFY(runAsCsv(run).contains("2026-12-18T09:05,25.1,-3.10,\r\n"));
}

QTEST_GUILESS_MAIN(TestViewLog)
#include "tst_viewlog.moc"
