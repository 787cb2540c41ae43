// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "workbook/XlsxExport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// A run longer than a sheet holds goes on in further sheets: every row once, in order, each
// sheet with its own header row. Shown with sheets of a few rows; openpyxl reads them back.
class TestWorkbook : public QObject {
    Q_OBJECT
private slots:
    void rowsPastASheetGoOnTheNext_data();
    void rowsPastASheetGoOnTheNext();
};

namespace {

RunData runOf(int rows)
{
    RunData run;
    run.summary.number = 3;
    run.summary.testName = QStringLiteral("kiln");
    run.summary.ranges = QStringList{QStringLiteral("Type K")};
    while (run.summary.ranges.size() < kChannelCount)
        run.summary.ranges << QStringLiteral("Not Used");
    run.summary.stopped = true;
    for (int i = 0; i < rows; ++i) {
        RunRow row;
        row.stamp = QStringLiteral("12/18/2026,09:%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        row.readings[0] = "+00" + QByteArray::number(10 + i) + ".5";
        run.rows.append(row);
    }
    run.summary.rows = rows;
    return run;
}

// "sheet: first heading | first reading .. last reading" a line per sheet of rows, then the
// workbook's title and the About sheet's title and sheets of rows, from openpyxl.
QString sheetsOf(const QString &path)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, openpyxl\n"
                        "book = openpyxl.load_workbook(sys.argv[1])\n"
                        "for ws in book.worksheets[:-1]:\n"
                        "    rows = list(ws.iter_rows(values_only=True))\n"
                        "    print('%s: %s | %s' % (ws.title, rows[0][0], ' '.join(str(r[1]) for r "
                        "in rows[1:])))\n"
                        "about = {r[0]: r[1] for r in book['About'].iter_rows(values_only=True)}\n"
                        "print('%s | %s | %s' % (book.properties.title, about['Title'], "
                        "about['Sheets of rows']))\n"),
         path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

} // namespace

void TestWorkbook::rowsPastASheetGoOnTheNext_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("sheets");
    const QString title = QStringLiteral("Run 3: kiln, 2026-12-18 09:00 to 2026-12-18 09:0%1, stop line");
    QTest::newRow("one sheet, full")
        << 4
        << QStringLiteral("Run 3: Time | 10.5 11.5 12.5 13.5\n%1 | %1 | Run 3 (rows 1 to 4)")
               .arg(title.arg(3));
    QTest::newRow("one row past it")
        << 5
        << QStringLiteral("Run 3: Time | 10.5 11.5 12.5 13.5\nRun 3 (2): Time | 14.5\n%1 | %1 | "
                          "Run 3 (rows 1 to 4), Run 3 (2) (rows 5 to 5)")
               .arg(title.arg(4));
    QTest::newRow("three sheets")
        << 9
        << QStringLiteral("Run 3: Time | 10.5 11.5 12.5 13.5\nRun 3 (2): Time | 14.5 15.5 16.5 "
                          "17.5\nRun 3 (3): Time | 18.5\n%1 | %1 | Run 3 (rows 1 to 4), Run 3 (2) "
                          "(rows 5 to 8), Run 3 (3) (rows 9 to 9)")
               .arg(title.arg(8));
}

void TestWorkbook::rowsPastASheetGoOnTheNext()
{
    QFETCH(int, rows);
    QFETCH(QString, sheets);
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {"-c", "import openpyxl"}) != 0)
        QSKIP("python3-openpyxl is missing: run scripts/install-deps");
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("run.xlsx"));
    XlsxExport::Source source;
    source.file = folder.filePath(QStringLiteral("8018.txt"));
    source.program = QStringLiteral("tst_workbook");
    // Sheets of five rows: the header and four logged rows.
    const XlsxExport::Result result = XlsxExport::write(out, runOf(rows), source, 5);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.sheets.size(), sheets.count(QLatin1Char('\n')));
    QCOMPARE(sheetsOf(out), sheets);
}

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
