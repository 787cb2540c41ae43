// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ChartWidget.h"
#include "TestFiles.h"
#include "ViewerAccessibility.h"
#include "ViewerWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

const QByteArray kOpenRun = "Start,first\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                            ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                            "Not Used\r\n"
                            "12/18/2026,09:05,+0025.1,,,,,,,\r\n";

} // namespace

// The window on a real file that another program appends to.
class TestViewer : public QObject {
    Q_OBJECT
private slots:
    void followsTheRunBeingLogged();
    void missingFileAppearsLater();
    void zoomPanAndBack();
    void partsAsAScreenReaderSeesThem_data();
    void partsAsAScreenReaderSeesThem();
    void runListIsATableWithHeaders();
    void everyActionHasAShortcut();
    void chartDescriptionNamesTheActiveAlarms();
};

void TestViewer::followsTheRunBeingLogged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("8018.txt");
    writeAll(path, kOpenRun);
    ViewerWindow window;
    window.openFile(path);
    window.show();
    QCOMPARE(window.chartWidget()->chart().x.size(), 1);

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QElapsedTimer sinceAppend;
    file.write("12/18/2026,09:06,+0026.0,,,,,,,\r\n");
    file.close();
    sinceAppend.start();
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), 2, 1000);
    QVERIFY(sinceAppend.elapsed() <= 1000);
    QCOMPARE(window.chartWidget()->chart().series[0].y[1], 26.0);
    const QString told =
        QAccessible::queryAccessibleInterface(const_cast<ChartWidget *>(window.chartWidget()))
            ->text(QAccessible::Description);
    QVERIFY2(told.contains("Vin 0 (Type K): last 26 °C, minimum 25.1 °C, maximum 26 °C"),
             qPrintable(told));
    const auto *list = window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItem(0)->data(4, Qt::DisplayRole).toInt(), 2);

    // The stop line ends the run; a new run gets a row of its own in the list.
    QVERIFY(file.open(QIODevice::Append));
    file.write("Stop,first\r\n" + kOpenRun);
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 1000);
    QCOMPARE(list->topLevelItem(0)->text(6), QString("stop line"));
    QCOMPARE(window.chartWidget()->chart().x.size(), 2);
}

void TestViewer::missingFileAppearsLater()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("8018.txt");
    ViewerWindow window;
    window.openFile(path);
    const auto *list = window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItemCount(), 0);
    writeAll(path, kOpenRun);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), 1, 1000);
}

void TestViewer::zoomPanAndBack()
{
    QByteArray rows;
    for (int m = 0; m < 60; ++m)
        rows += QByteArray("12/18/2026,10:") + (m < 10 ? "0" : "") + QByteArray::number(m)
                + ",+0025.0,,,,,,,\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("8018.txt");
    writeAll(path, kOpenRun + rows);
    ViewerWindow window;
    window.openFile(path);
    window.show();
    auto *chart = const_cast<ChartWidget *>(window.chartWidget());
    const double start = chart->viewStart(), end = chart->viewEnd();
    QCOMPARE(end - start, 114.0 * 60000); // 09:05 to 10:59

    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_Plus);
    QVERIFY(chart->viewEnd() - chart->viewStart() < end - start);
    const double zoomedStart = chart->viewStart();
    QTest::keyClick(chart, Qt::Key_Right);
    QVERIFY(chart->viewStart() > zoomedStart);
    QSignalSpy readout(chart, &ChartWidget::readout);
    QTest::mouseMove(chart, chart->rect().center());
    QVERIFY(!readout.isEmpty());
    QVERIFY2(readout.last().at(0).toString().contains("Vin 0: 25"),
             qPrintable(readout.last().at(0).toString()));
    QTest::mouseDClick(chart, Qt::LeftButton, {}, chart->rect().center());
    QCOMPARE(chart->viewStart(), start);
    QCOMPARE(chart->viewEnd(), end);
}

void TestViewer::partsAsAScreenReaderSeesThem_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("description"); // the start of it
    QTest::newRow("run list") << "runs"
                              << "Runs" << int(QAccessible::Tree) << "The runs of the log file";
    QTest::newRow("chart") << "chart"
                           << "Chart of run 1: first" << int(QAccessible::Chart)
                           << "Run 1, \"first\", 1 rows, from 2026-12-18 09:05 to 2026-12-18 "
                              "09:05. Vin 0 (Type K): last 25.1 °C, minimum 25.1 °C, maximum "
                              "25.1 °C. No alarm active.";
    QTest::newRow("readout") << "readout"
                             << "" << int(QAccessible::StaticText)
                             << "Time and values under the pointer";
}

void TestViewer::partsAsAScreenReaderSeesThem()
{
    QFETCH(QString, part);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, description);
    QTemporaryDir dir;
    writeAll(dir.filePath("8018.txt"), kOpenRun);
    ViewerWindow window;
    window.openFile(dir.filePath("8018.txt"));
    window.show();
    QWidget *widget = part == "runs"    ? static_cast<QWidget *>(window.findChild<QTreeWidget *>())
                      : part == "chart" ? const_cast<ChartWidget *>(window.chartWidget())
                                        : nullptr;
    if (part == "readout") { // the label below the chart that follows the pointer
        for (QLabel *label : window.findChildren<QLabel *>())
            if (label->accessibleDescription().startsWith("Time and values"))
                widget = label;
        emit const_cast<ChartWidget *>(window.chartWidget())
            ->readout(QStringLiteral("2026-12-18 09:05   Vin 0: 25.1 °C"));
    }
    QVERIFY(widget);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QCOMPARE(int(iface->role()), role);
    QVERIFY2(iface->text(QAccessible::Description).startsWith(description),
             qPrintable(iface->text(QAccessible::Description)));
    if (part == "readout") // its name is the text it shows, read as it changes
        QVERIFY2(iface->text(QAccessible::Name).contains("Vin 0: 25.1"),
                 qPrintable(iface->text(QAccessible::Name)));
    else
        QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(bool(iface->state().focusable), part != "readout"); // reached by Tab
}

void TestViewer::runListIsATableWithHeaders()
{
    QTemporaryDir dir;
    writeAll(dir.filePath("8018.txt"), kOpenRun + "Stop,first\r\n" + kOpenRun);
    ViewerWindow window;
    window.openFile(dir.filePath("8018.txt"));
    QAccessibleTableInterface *table =
        QAccessible::queryAccessibleInterface(window.findChild<QTreeWidget *>())->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->columnDescription(c);
    QCOMPARE(headers, QStringList({"Run", "Test name", "First row", "Last row", "Rows", "Channels",
                                   "Stop line", "Skipped"}));
    QCOMPARE(table->cellAt(0, 6)->text(QAccessible::Name), QStringLiteral("stop line"));
}

void TestViewer::everyActionHasAShortcut()
{
    ViewerWindow window;
    QStringList without;
    for (QAction *menu : window.menuBar()->actions())
        for (QAction *action : menu->menu()->actions())
            if (!action->isSeparator() && action->shortcut().isEmpty())
                without << action->text();
    QVERIFY2(without.isEmpty(), qPrintable("without a shortcut: " + without.join(", ")));
}

void TestViewer::chartDescriptionNamesTheActiveAlarms()
{
    RunData run;
    run.summary.number = 2;
    run.summary.testName = "oven";
    const QString told = ViewerAccessibility::chartDescription(
        run, ChartData(), {"Vin 1 above 300 °C", "Vin 4 no reading"});
    QVERIFY2(told.endsWith("No channel in use. Alarms active: Vin 1 above 300 °C; Vin 4 no "
                           "reading."),
             qPrintable(told));
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
