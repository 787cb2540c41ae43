// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ChartWidget.h"
#include "TestFiles.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// A run with no stop line: start line, headings, ranges and one row at 09:05, with only Vin0 in
// use.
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
};

void TestViewer::followsTheRunBeingLogged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("8018.txt");
    writeAll(path, kOpenRun);
    ViewerWindow window;
    window.openFile(path);
    window.show();
    // Checked with no waiting: the file's present content is on the chart once openFile has
    // returned.
    QCOMPARE(window.chartWidget()->chart().x.size(), 1);

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:06,+0026.0,,,,,,,\r\n");
    // Closing flushes QFile's buffer, so the row is on disk before the wait for the window to
    // notice it.
    file.close();
    // How soon it shows is the benchmark's to measure; here, that it shows.
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), 2, 5000);
    QCOMPARE(window.chartWidget()->chart().series[0].y[1], 26.0);
    const auto *list = window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItem(0)->data(4, Qt::DisplayRole).toInt(), 2);

    // The stop line ends the run; a new run gets a row of its own in the list.
    QVERIFY(file.open(QIODevice::Append));
    // The end of one run and the whole start of the next arrive in a single write.
    file.write("Stop,first\r\n" + kOpenRun);
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 5000);
    QCOMPARE(list->topLevelItem(0)->text(6), QString("stop line"));
    // The new run holds one row, so two points mean that the chart has stayed on the run it was
    // showing.
    QCOMPARE(window.chartWidget()->chart().x.size(), 2);
}

void TestViewer::missingFileAppearsLater()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("8018.txt");
    ViewerWindow window;
    // The path names no file yet. The window has to keep watching for it, since openFile is not
    // called again.
    window.openFile(path);
    const auto *list = window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItemCount(), 0);
    writeAll(path, kOpenRun);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 5000);
    // Waited for separately, as the chart need not fill at the same moment as the list.
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), 1, 5000);
}

void TestViewer::zoomPanAndBack()
{
    QByteArray rows;
    // One row a minute from 10:00 to 10:59; the minute is padded to two digits as in the log's
    // time field.
    for (int m = 0; m < 60; ++m)
        rows += QByteArray("12/18/2026,10:") + (m < 10 ? "0" : "") + QByteArray::number(m)
                + ",+0025.0,,,,,,,\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("8018.txt");
    writeAll(path, kOpenRun + rows);
    ViewerWindow window;
    window.openFile(path);
    window.show();
    // The window hands out a const chart, while focus and simulated input need a mutable one.
    auto *chart = const_cast<ChartWidget *>(window.chartWidget());
    const double start = chart->viewStart(), end = chart->viewEnd();
    // The axis is in milliseconds: 55 minutes to 10:00 and 59 more make 114.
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
    // The rows read 25.1 or 25.0, so this part of the text holds whichever row lies under the
    // centre.
    QVERIFY2(readout.last().at(0).toString().contains("Vin 0: 25"),
             qPrintable(readout.last().at(0).toString()));
    // The double click must bring back the exact limits from before the zoom and the pan.
    QTest::mouseDClick(chart, Qt::LeftButton, {}, chart->rect().center());
    QCOMPARE(chart->viewStart(), start);
    QCOMPARE(chart->viewEnd(), end);
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
