// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// A run as CSV, in the plain and the spreadsheet style.

#include "ViewLogFiles.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"

#include <QTest>

// Pins the exact bytes of the CSV made from a run. Each test writes a small log into the suite's
// temporary folder, scans it for its runs, parses the first one and compares the text exported
// from it. One test covers the default style; the other, fed by its data rows, covers the style
// built from a locale and then checks that the default output is unaffected.
class TestCsvExport : public QObject, ViewLogFiles {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void csvOfKnownFile();
    void spreadsheetCsv_data();
    void spreadsheetCsv();
};

void TestCsvExport::csvOfKnownFile()
{
    // The comma in "0,5 bar" gives the range line one field more than it has channels, so the
    // reader has to rejoin it for +/- 20mA to land on Vin 7.
    const QByteArray file = "Start,first\r\n" + kHeader
                            + ",,Type K,Not Used,0,5 bar,Not Used,Not Used,Not Used,"
                              "Not Used,+/- 20mA\r\n"
                              "12/18/2026,09:05,+0025.1,,+001.50,,,,,-04.000\r\n"
                              "12/18/2026,09:05,garbled\x01,,,,,,,+12.500\r\n"
                              "Stop,first\r\n";
    const QString path = write(file);
    const QList<RunSummary> runs = LogScanner::scanFile(path).runs;
    // A failed compare returns from the test, which keeps runs[0] below within bounds.
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].channelsInUse(), (QList<int>{0, 2, 7}));
    // Plus signs and padding zeros go but decimals stay: +001.50 becomes 1.50 and -04.000 becomes
    // -4.000. The garbled reading leaves an empty field, and its row is kept.
    const QByteArray expected = "timestamp,Vin 0 (Type K),\"Vin 2 (0,5 bar)\",Vin 7 (+/- 20mA)\r\n"
                                "2026-12-18T09:05,25.1,1.50,-4.000\r\n"
                                "2026-12-18T09:05,,,12.500\r\n";
    QCOMPARE(runAsCsv(RunParser::readRun(path, runs[0], nullptr)), expected);
}

void TestCsvExport::spreadsheetCsv_data()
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
    // With a decimal comma the separator is a semicolon, so quoting moves from Vin 1's name to Vin
    // 2's, and 25.1 is written 25,1.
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

void TestCsvExport::spreadsheetCsv()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, csv);
    // The unreadable ?01 on Vin 2 is what leaves the last field of each expected row empty.
    const QString path = write("Start,x\r\n" + kHeader
                               + ",,Type K,0,5 \xC2\xB5V,F\xC3\xBChler;2,Not Used,Not Used,"
                                 "Not Used,Not Used,Not Used\r\n"
                                 "12/18/2026,09:05,+0025.1,-0003.10,?01,,,,,\r\n");
    const QList<RunSummary> runs = LogScanner::scanFile(path).runs;
    const RunData run = RunParser::readRun(path, runs.value(0), nullptr);
    // The locale is passed explicitly, so the result doesn't hang on the machine's own settings.
    QCOMPARE(runAsCsv(run, CsvStyle::spreadsheet(QLocale(locale))), csv);
    // The plain CSV is unchanged by any of it.
    QVERIFY(runAsCsv(run).startsWith("timestamp,Vin 0 (Type K),\"Vin 1 (0,5 \xC2\xB5V)\""));
    QVERIFY(runAsCsv(run).contains("2026-12-18T09:05,25.1,-3.10,\r\n"));
}

QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
