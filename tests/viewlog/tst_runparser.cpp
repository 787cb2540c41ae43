// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// One run's rows read into columns: range texts, readings and their numbers, and the clock going
// back or forward.

#include "ViewLogFiles.h"
#include "viewlog/ChartData.h"
#include "viewlog/LogLines.h"
#include "viewlog/LogScanner.h"
#include "viewlog/Readings.h"
#include "viewlog/RunParser.h"

#include <QTest>

#include <cmath>

class TestRunParser : public QObject, ViewLogFiles {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void rangeTextsWithCommas_data();
    void rangeTextsWithCommas();
    void eightBitTexts_data();
    void eightBitTexts();
    void plainNumbers_data();
    void plainNumbers();
    void clockGoesBack();
    void clockSetForward();
};

void TestRunParser::rangeTextsWithCommas_data()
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

void TestRunParser::rangeTextsWithCommas()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, ranges);
    QCOMPARE(LogLines::recoverRanges(line), ranges);
}

void TestRunParser::eightBitTexts_data()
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

void TestRunParser::eightBitTexts()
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

void TestRunParser::plainNumbers_data()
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

void TestRunParser::plainNumbers()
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

void TestRunParser::clockGoesBack()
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

void TestRunParser::clockSetForward()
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

QTEST_GUILESS_MAIN(TestRunParser)
#include "tst_runparser.moc"
