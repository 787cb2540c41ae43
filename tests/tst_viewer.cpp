// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ChartWidget.h"
#include "TestFiles.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>

#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kOpenRun = "Start,first\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                            ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                            "Not Used\r\n"
                            "12/18/2026,09:05,+0025.1,,,,,,,\r\n";

// A log file in a folder of its own, shown in a window once the window has read it (on a
// thread of its own). A null file is not written: the window opens a missing file.
struct ShownLog {
    QTemporaryDir dir;
    QString path = dir.filePath("8018.txt");
    ViewerWindow window;

    bool open(const QByteArray &bytes)
    {
        if (!bytes.isNull())
            writeAll(path, bytes);
        QSignalSpy read(&window, &ViewerWindow::fileRead);
        window.openFile(path);
        window.show();
        return read.wait(10000);
    }
};

} // namespace

// The window on a real file that another program appends to.
class TestViewer : public QObject {
    Q_OBJECT
private slots:
    void followsTheRunBeingLogged();
    void missingFileAppearsLater();
    void zoomPanAndBack();
    void fileReplacedWhileFollowed();
    void readsOffTheMainThread();
    void readoutFollowsKeysAndRows();
    void exportCsvChoice_data();
    void exportCsvChoice();
};

void TestViewer::followsTheRunBeingLogged()
{
    ShownLog log;
    QVERIFY(log.open(kOpenRun));
    ViewerWindow &window = log.window;
    const QString &path = log.path;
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
    const auto *list = window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItem(0)->data(4, Qt::DisplayRole).toInt(), 2);

    // Stop and Start in the logger: the stop line ends the run, the new run gets a row of
    // its own in the list, the status bar counts it, and the chart moves on to it and
    // follows it.
    QVERIFY(file.open(QIODevice::Append));
    file.write("Stop,first\r\n" + QByteArray(kOpenRun).replace("first", "second"));
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 1000);
    QCOMPARE(list->topLevelItem(0)->text(6), QString("stop line"));
    QCOMPARE(window.chartWidget()->title(), QString("Run 2: second"));
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QVERIFY2(window.statusBar()->currentMessage().contains("2 run(s)"),
             qPrintable(window.statusBar()->currentMessage()));
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:06,+0026.0,,,,,,,\r\n");
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), 2, 1000);
}

void TestViewer::missingFileAppearsLater()
{
    ShownLog log;
    QVERIFY(log.open(QByteArray()));
    ViewerWindow &window = log.window;
    const QString &path = log.path;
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
    ShownLog log;
    QVERIFY(log.open(kOpenRun + rows));
    ViewerWindow &window = log.window;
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

void TestViewer::fileReplacedWhileFollowed()
{
    ShownLog log;
    QVERIFY(log.open(kOpenRun));
    ViewerWindow &window = log.window;
    const QString &path = log.path;
    QTemporaryDir &dir = log.dir;
    // An editor or a rotation tool renames a new, longer file over the followed one.
    const QString other = dir.filePath("8018.txt.new");
    writeAll(other, "Start,new one\r\n" + kOpenRun.mid(13) + "12/19/2026,08:00,+0030.0,,,,,,,\r\n"
                        + "12/19/2026,08:01,+0031.0,,,,,,,\r\n");
    QSignalSpy read(&window, &ViewerWindow::fileRead);
    QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData())
            == 0);
    QVERIFY(read.wait(3000));
    // The run list and the chart are the new file's, not rows grafted onto the old run.
    const auto *list = window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(1), QString("new one"));
    QCOMPARE(window.chartWidget()->chart().x.size(), 3);
    QCOMPARE(window.chartWidget()->chart().series[0].y[2], 31.0);
}

void TestViewer::readsOffTheMainThread()
{
    // A FIFO that nothing writes to yet keeps the reading thread waiting: the window is
    // shown and its event loop runs meanwhile, with the reading in the status bar.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("log.fifo");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    ViewerWindow window;
    QSignalSpy read(&window, &ViewerWindow::fileRead);
    window.openFile(fifo);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool loopRan = false;
    QTimer::singleShot(50, &window, [&] { loopRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(loopRan, 2000);
    QVERIFY(read.isEmpty());
    QVERIFY2(window.statusBar()->currentMessage().startsWith("Reading"),
             qPrintable(window.statusBar()->currentMessage()));

    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QVERIFY(::write(fd, kOpenRun.constData(), size_t(kOpenRun.size())) == kOpenRun.size());
    ::close(fd);
    QVERIFY(read.wait(5000));
    QCOMPARE(window.findChild<QTreeWidget *>()->topLevelItemCount(), 1);
    QCOMPARE(window.chartWidget()->chart().x.size(), 1);
}

void TestViewer::readoutFollowsKeysAndRows()
{
    QByteArray rows;
    for (int m = 10; m < 40; ++m)
        rows += "12/18/2026,10:" + QByteArray::number(m) + ",+0.5" + QByteArray::number(m % 10)
                + "00,,,,,,,\r\n";
    ShownLog log;
    QVERIFY(log.open(kOpenRun + rows));
    ViewerWindow &window = log.window;
    const QString &path = log.path;
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *chart = const_cast<ChartWidget *>(window.chartWidget());
    const auto *readout = window.findChild<QLabel *>("readout");
    QVERIFY(readout);
    chart->setFocus();
    // Straight to the widget: QTest's moves depend on where earlier tests left the pointer.
    // At four fifths across, zooming around the middle moves another row under it.
    const QPoint at(chart->width() * 4 / 5, chart->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QVERIFY(!readout->text().isEmpty());
    const QString before = readout->text();
    // Readings keep the digits they were written with.
    QVERIFY2(before.contains(QRegularExpression("Vin 0: 0\\.5[0-9]00 ")), qPrintable(before));
    for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Right, Qt::Key_Home}) {
        const QString shown = readout->text();
        QTest::keyClick(chart, key);
        QVERIFY2(readout->text() != shown, qPrintable(QString::number(int(key)) + shown));
    }
    // A new row moves the whole-run view: the text under the still pointer changes with it.
    const QString shown = readout->text();
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,12:00,+0.9999,,,,,,,\r\n");
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(readout->text() != shown, 2000);
}

void TestViewer::exportCsvChoice_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("for spreadsheets (the locale is C)")
        << 0 << QByteArray("\xEF\xBB\xBFtimestamp,Vin 0 (Type K)\r\n2026-12-18 09:05,25.1\r\n");
    QTest::newRow("plain") << 1
                           << QByteArray("timestamp,Vin 0 (Type K)\r\n2026-12-18T09:05,25.1\r\n");
}

void TestViewer::exportCsvChoice()
{
    QFETCH(int, filter);
    QFETCH(QByteArray, start);
    ShownLog log;
    QVERIFY(log.open(kOpenRun));
    ViewerWindow &window = log.window;
    QTemporaryDir &dir = log.dir;
    const QString out = dir.filePath("run.csv");
    bool answered = false;
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        const QStringList filters = dialog->nameFilters();
        QCOMPARE(filters.size(), 2);
        dialog->selectNameFilter(filters[filter]);
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(out);
        answered = true;
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QMetaObject::invokeMethod(&window, "exportCsv");
    QVERIFY(answered);
    QCOMPARE(readAll(out), start);
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
