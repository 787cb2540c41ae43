// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "chart/ChartPainter.h"
#include "ChartWidget.h"
#include "chart/ImageExport.h"
#include "TestFiles.h"
#include "ViewerAccessibility.h"
#include "ViewerWindow.h"
#include "viewlog/BackgroundRunRead.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"
#ifdef Q_OS_UNIX
#include "Guards.h"
#endif

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef TC8018_SVG_EXPORT
#include <QSvgRenderer>
#endif

namespace {

// Drives the viewer window over real log files in temporary folders, checking what it shows and
// exports through its own widgets, accessibility interfaces and written files. Most window tests
// open a log through ShownLog, then append, replace, press keys or choose runs, and wait in the
// event loop for the result. Export tests answer the modal file dialog from a timer set up
// beforehand, since the call that opens it does not return until it closes. The image tests skip
// the window and save through ExportFixture. This log text is the shared starting point: one run
// with one row and no stop line, so appended rows join it.
const QByteArray kOpenRun = "Start,first\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                            ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                            "Not Used\r\n"
                            "12/18/2026,09:05,+0025.1,,,,,,,\r\n";

// A log file in a folder of its own, shown in a window once the window has read it (on a
// thread of its own). A null file is not written: the window opens a missing file.
struct ShownLog {
    // Declaration order matters: path is built from dir, and the window, declared last, is
    // destroyed before the folder it reads from is removed.
    QTemporaryDir dir;
    QString path = dir.filePath("8018.txt");
    ViewerWindow window;

    bool open(const QByteArray &bytes)
    {
        // The test is for null, not for empty, so an empty but non-null array would still create a
        // file.
        if (!bytes.isNull())
            writeAll(path, bytes);
        // The spy must exist before openFile, or a signal could pass unrecorded.
        QSignalSpy read(&window, &ViewerWindow::fileRead);
        window.openFile(path);
        window.show();
        // The wait counts only a signal that arrives during this call, so open relies on fileRead
        // coming later through the event loop and not from within openFile or show. It returns
        // false after 10 s without one.
        return read.wait(10000);
    }
};

// Answers the first file dialog that comes up within 10 s as `answer` does, as a user would;
// after 10 s, closes whatever modal window is up, so that a test waits no longer.
class FileDialogAnswer {
public:
    // Must be constructed before the action that opens the dialog. A modal dialog runs an event
    // loop of its own, and the polling timer goes on firing inside it while the test's own code
    // stands still.
    explicit FileDialogAnswer(std::function<void(QFileDialog *)> answer)
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this, answer] {
            // Another kind of modal window fails the cast and is left alone, so polling goes on
            // until a file dialog comes up or the time is over.
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                // Stopped before the answer runs, so that events processed while answering cannot
                // bring a second answer to the same dialog.
                m_poll.stop();
                answer(dialog);
            }
        });
        m_poll.start(20);
        // The timer member is also the context object here: if this object is destroyed before the
        // 10 s are over, the callback is dropped with it and does not touch a dead `this`.
        QTimer::singleShot(10000, &m_poll, [this] {
            m_poll.stop();
            if (auto *dialog = QApplication::activeModalWidget())
                dialog->close();
        });
    }

private:
    QTimer m_poll;
};

// The hex escape ends at the P because that is no hex digit. A letter from A to F there would be
// taken into the escape.
const QByteArray kPngStart = "\x89PNG\r\n";
const QByteArray kPdfStart = "%PDF-";
const QByteArray kSvgStart = "<?xml";

// Run 1 of a file of kOpenRun, and its chart, for the image exports.
struct ExportFixture {
    // Two rows a minute apart, 25.1 and 26.0, give the chart a line to draw. The folder is needed
    // only while the constructor runs, since run and chart are kept as members.
    ExportFixture(const QTemporaryDir &dir)
    {
        const QString path = dir.filePath("log.txt");
        writeAll(path, kOpenRun + "12/18/2026,09:06,+0026.0,,,,,,,\r\n");
        run = RunParser::readRun(path, LogScanner::scanFile(path).runs.value(0), nullptr);
        chart = ChartData::forRun(run);
    }
    // Draws the whole run at 1280 x 720. The format follows from the ending of path, so one
    // fixture serves the PNG, PDF and SVG tests alike.
    bool save(const QString &path, QString *error) const
    {
        const auto [x0, x1] = ChartPainter::fullRange(chart);
        return saveChartImage(path, chart, x0, x1, QSize(1280, 720), run.summary, error);
    }
    RunData run;
    ChartData chart;
};

#ifdef TC8018_SVG_EXPORT
// Where the title's letters lie in a picture of the chart: its first 24 rows hold it alone.
QRect titleInk(const QImage &image)
{
    // Starts as a null rectangle. Uniting that with the first dark pixel gives the pixel itself,
    // and each further one widens the box, so a picture without dark pixels gives an empty result
    // that the caller must check for.
    QRect ink;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}
#endif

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
    void bigRunChosenOffTheMainThread();
    void readoutFollowsKeysAndRows();
    // Qt Test calls the slot ending in _data first, then runs the slot of the same name once for
    // each row it added. The two names must stay matched, and so must the column names and the
    // QFETCH names.
    void exportCsvChoice_data();
    void exportCsvChoice();
    void partsAsAScreenReaderSeesThem_data();
    void partsAsAScreenReaderSeesThem();
    void runListIsATableWithHeaders();
    void runListColumnsFitTheirTexts();
    void everyActionHasAShortcut();
    void chartDescriptionNamesTheActiveAlarms();
    void imageFormatFromTheName_data();
    void imageFormatFromTheName();
    void imageWriteFailureSaysWhy_data();
    void imageWriteFailureSaysWhy();
    void svgTextAsLargeAsPngText();
    void saveImageDialogOffersPdf();
    void exportWorkbookByItsShortcut();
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
    file.write("12/18/2026,09:06,+0026.0,,,,,,,\r\n");
    // Closing flushes QFile's buffer. Until then the appended row may not be in the file for the
    // window to find.
    file.close();
    // The follower looks every 500 ms; how soon is the benchmark's to judge. These bounds
    // only catch a follower that does not follow, also under Wine on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), 2, 10000);
    QCOMPARE(window.chartWidget()->chart().series[0].y[1], 26.0);
    // The accessible description is asked for after the new row came in, so it must have been
    // brought up to date: the minimum is still the first row's 25.1, while last and maximum are
    // the new row's 26.
    const QString told =
        QAccessible::queryAccessibleInterface(const_cast<ChartWidget *>(window.chartWidget()))
            ->text(QAccessible::Description);
    QVERIFY2(told.contains("Vin 0 (Type K): last 26 °C, minimum 25.1 °C, maximum 26 °C"),
             qPrintable(told));
    const auto *list = window.findChild<QTreeWidget *>();
    // Column 4 is the row count and column 6 the stop line, in the header order that
    // runListIsATableWithHeaders checks.
    QCOMPARE(list->topLevelItem(0)->data(4, Qt::DisplayRole).toInt(), 2);

    // Stop and Start in the logger: the stop line ends the run, the new run gets a row of
    // its own in the list, the status bar counts it, and the chart moves on to it and
    // follows it.
    QVERIFY(file.open(QIODevice::Append));
    // The replace works on a copy because QByteArray::replace changes its object in place. The new
    // text differs from the first run in its name alone, and its one row starts the second chart
    // at size 1.
    file.write("Stop,first\r\n" + QByteArray(kOpenRun).replace("first", "second"));
    file.close();
    // Only the list's second item is waited for. The checks after it do not wait, so title,
    // selection and status bar must have changed by the time the item can be seen here.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 10000);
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
    // The null array leaves the path without a file, yet open must still succeed: the window has
    // to report the read as done even when there was nothing to read.
    QVERIFY(log.open(QByteArray()));
    ViewerWindow &window = log.window;
    const QString &path = log.path;
    const auto *list = window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItemCount(), 0);
    writeAll(path, kOpenRun);
    // List and chart are waited for one after the other, so the test does not demand that both
    // change at the same moment.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), 1, 10000);
}

void TestViewer::zoomPanAndBack()
{
    // Sixty rows from 10:00 to 10:59 follow the 09:05 row of kOpenRun. The whole view is therefore
    // 114 minutes wide, or 6,840,000 in the chart's milliseconds.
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
    // Zooming has already moved the left edge, so the pan is measured from here. Compared with
    // start, the check could pass without any pan.
    const double zoomedStart = chart->viewStart();
    QTest::keyClick(chart, Qt::Key_Right);
    QVERIFY(chart->viewStart() > zoomedStart);
    QSignalSpy readout(chart, &ChartWidget::readout);
    QTest::mouseMove(chart, chart->rect().center());
    QVERIFY(!readout.isEmpty());
    // Every row reads 25.0 except the first with 25.1, so the text fits whichever row lies nearest
    // the middle of the zoomed view.
    QVERIFY2(readout.last().at(0).toString().contains("Vin 0: 25"),
             qPrintable(readout.last().at(0).toString()));
    QTest::mouseDClick(chart, Qt::LeftButton, {}, chart->rect().center());
    QCOMPARE(chart->viewStart(), start);
    QCOMPARE(chart->viewEnd(), end);
}

void TestViewer::fileReplacedWhileFollowed()
{
#ifndef Q_OS_UNIX
    QSKIP("Files are told apart by their device and inode number, which Windows lacks here");
#endif
    ShownLog log;
    QVERIFY(log.open(kOpenRun));
    ViewerWindow &window = log.window;
    const QString &path = log.path;
    QTemporaryDir &dir = log.dir;
    // An editor or a rotation tool renames a new, longer file over the followed one.
    const QString other = dir.filePath("8018.txt.new");
    // Cutting 13 bytes removes "Start,first" and its line end, so the new name can go in front.
    // One row stays from kOpenRun and two are added, which makes three. Because the file is longer
    // than the old one, its size alone would look like ordinary growth.
    writeAll(other, "Start,new one\r\n" + kOpenRun.mid(13) + "12/19/2026,08:00,+0030.0,,,,,,,\r\n"
                        + "12/19/2026,08:01,+0031.0,,,,,,,\r\n");
    // Made after the first read is over, so the signal it waits for can only be that of the
    // replacing file.
    QSignalSpy read(&window, &ViewerWindow::fileRead);
    // std::rename replaces an existing target on POSIX systems, whereas QFile::rename refuses when
    // the target exists.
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
#ifndef Q_OS_UNIX
    QSKIP("A FIFO is a POSIX file");
#else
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
    // This timer can fire only if the window's thread returns to its event loop. A read on that
    // thread would block in the FIFO and leave loopRan false.
    QTimer::singleShot(50, &window, [&] { loopRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(loopRan, 2000);
    QVERIFY(read.isEmpty());
    QVERIFY2(window.statusBar()->currentMessage().startsWith("Reading"),
             qPrintable(window.statusBar()->currentMessage()));

    // Opening a FIFO for writing waits until a reader has it open, which the window's reading
    // thread provides. The 170 bytes written next fit into the pipe at once, and closing the
    // descriptor gives the reader its end of file, without which the read could not finish.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QVERIFY(::write(fd, kOpenRun.constData(), size_t(kOpenRun.size())) == kOpenRun.size());
    ::close(fd);
    QVERIFY(read.wait(5000));
    QCOMPARE(window.findChild<QTreeWidget *>()->topLevelItemCount(), 1);
    QCOMPARE(window.chartWidget()->chart().x.size(), 1);
#endif
}

void TestViewer::bigRunChosenOffTheMainThread()
{
    // Run 1 is short and closed; run 2, still being logged, is three times what is read at
    // once on the window's thread.
    const QByteArray row = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    // Integer division rounds down to whole rows of 33 bytes each. The run also has the one row of
    // kOpenRun, hence bigRows + 1 in the checks below.
    const int bigRows = int(3 * BackgroundRunRead::kReadAtOnceBytes / row.size());
    QByteArray bytes =
        kOpenRun + "Stop,first\r\n" + QByteArray(kOpenRun).replace("first", "second");
    bytes += row.repeated(bigRows);
    ShownLog log;
    QVERIFY(log.open(bytes));
    ViewerWindow &window = log.window;
    auto *list = window.findChild<QTreeWidget *>();
    // After opening, the chart shows the last run in the file, so run 1 has to be chosen before
    // run 2 can be chosen anew.
    QCOMPARE(window.chartWidget()->chart().x.size(), bigRows + 1);

    list->setCurrentItem(list->topLevelItem(0)); // short: shown at once
    QCOMPARE(window.chartWidget()->title(), QString("Run 1: first"));
    QCOMPARE(window.chartWidget()->chart().x.size(), 1);

    // The big run is read while the window goes on; rows the logger appends meanwhile or
    // after join it.
    QFile file(log.path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(row.repeated(2));
    file.close();
    // Choosing the big run returns before it is read. The chart still shows run 1 here and only
    // the status bar tells of the read, which a read on the window's own thread would not allow.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(window.chartWidget()->title(), QString("Run 1: first"));
    QVERIFY2(window.statusBar()->currentMessage().startsWith("Reading run 2 of "),
             qPrintable(window.statusBar()->currentMessage()));
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->title(), QString("Run 2: second"), 30000);
    // One row from kOpenRun, bigRows repeated ones and the two appended before the choice make
    // bigRows + 3. The row appended afterwards makes it + 4, so none may be lost or counted twice
    // where the background read hands over to following.
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), bigRows + 3, 10000);
    QVERIFY(file.open(QIODevice::Append));
    file.write(row);
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(window.chartWidget()->chart().x.size(), bigRows + 4, 10000);
    QVERIFY2(window.statusBar()->currentMessage().contains("2 run(s)"),
             qPrintable(window.statusBar()->currentMessage()));

    // Another run chosen while the big one is read: the read is dropped, the last choice
    // shown.
    list->setCurrentItem(list->topLevelItem(0));
    list->setCurrentItem(list->topLevelItem(1));
    list->setCurrentItem(list->topLevelItem(0));
    // A fixed wait, because the title is already run 1's and a retrying check would pass at once.
    // It gives a late result of the dropped read time to turn up and wrongly replace the chart.
    QTest::qWait(200);
    QCOMPARE(window.chartWidget()->title(), QString("Run 1: first"));
    QCOMPARE(window.chartWidget()->chart().x.size(), 1);
}

void TestViewer::readoutFollowsKeysAndRows()
{
    QByteArray rows;
    // Minute 23 becomes +0.5300, minute 24 +0.5400: neighbouring rows differ in value as well as
    // in time, so moving to another row changes the readout.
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
    // No button is held, so the chart gets a plain hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QVERIFY(!readout->text().isEmpty());
    const QString before = readout->text();
    // Readings keep the digits they were written with.
    QVERIFY2(before.contains(QRegularExpression("Vin 0: 0\\.5[0-9]00 ")), qPrintable(before));
    for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Right, Qt::Key_Home}) {
        // Taken anew for each key, so a key must change the text left by the one before it, with
        // the pointer still.
        const QString shown = readout->text();
        QTest::keyClick(chart, key);
        QVERIFY2(readout->text() != shown, qPrintable(QString::number(int(key)) + shown));
    }
    // A new row moves the whole-run view: the text under the still pointer changes with it.
    const QString shown = readout->text();
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    // The run now ends at 12:00 and not at 10:39, so the whole view grows from 94 to 175 minutes
    // and the still pointer stands over a later time.
    file.write("12/18/2026,12:00,+0.9999,,,,,,,\r\n");
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(readout->text() != shown, 2000);
}

void TestViewer::exportCsvChoice_data()
{
    // The index of the name filter to pick in the dialog, so the rows depend on the order in which
    // the dialog offers them.
    QTest::addColumn<int>("filter");
    QTest::addColumn<QByteArray>("start");
    // Despite its name, the start column holds the complete file here. The spreadsheet style
    // begins with the UTF-8 byte order mark and puts a space between date and time; the plain
    // style has no mark and uses a T.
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
    // Queued before exportCsv is called. That call blocks in the dialog, whose event loop then
    // runs this callback with the dialog already up.
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        const QStringList filters = dialog->nameFilters();
        QCOMPARE(filters.size(), 2);
        dialog->selectNameFilter(filters[filter]);
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(out);
        // A failed check inside the lambda leaves only the lambda. The flag is set after the
        // checks, so the test itself can tell that they were all passed.
        answered = true;
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QSignalSpy finished(&window, &ViewerWindow::exportFinished);
    QMetaObject::invokeMethod(&window, "exportCsv");
    QVERIFY(answered);
    QVERIFY(finished.wait(10000));
    QCOMPARE(readAll(out), start);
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
    // The name stays blank in this row because the test does not compare it: a readout's name is
    // the text it shows at the time.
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
    ShownLog log;
    QVERIFY(log.open(kOpenRun));
    ViewerWindow &window = log.window;
    // The cast gives the nested conditional a common type, as a QTreeWidget pointer and a
    // ChartWidget pointer do not convert to each other.
    QWidget *widget = part == "runs"    ? static_cast<QWidget *>(window.findChild<QTreeWidget *>())
                      : part == "chart" ? const_cast<ChartWidget *>(window.chartWidget())
                                        : nullptr;
    if (part == "readout") { // the label below the chart that follows the pointer
        for (QLabel *label : window.findChildren<QLabel *>())
            if (label->accessibleDescription().startsWith("Time and values"))
                widget = label;
        // Sending the chart's own signal puts a text into the label without depending on where the
        // pointer is.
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
    ShownLog log;
    // Run 1 is closed by a stop line and run 2 is left open, so row 0 has something to show in the
    // stop line column.
    QVERIFY(log.open(kOpenRun + "Stop,first\r\n" + kOpenRun));
    ViewerWindow &window = log.window;
    QAccessibleTableInterface *table =
        QAccessible::queryAccessibleInterface(window.findChild<QTreeWidget *>())->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->columnDescription(c);
    // Other tests address these columns by number, so moving one here means changing them too.
    QCOMPARE(headers, QStringList({"Run", "Test name", "First row", "Last row", "Rows", "Channels",
                                   "Stop line", "Skipped"}));
    QCOMPARE(table->cellAt(0, 6)->text(QAccessible::Name), QStringLiteral("stop line"));
}

void TestViewer::runListColumnsFitTheirTexts()
{
    // More runs than the view measures on its own, the last one without rows yet: its
    // number and, once it is followed, its row times must not be cut short.
    const QByteArray noRows = QByteArray(kOpenRun).chopped(33);
    QByteArray bytes;
    for (int i = 0; i < 10000; ++i)
        bytes += noRows + "Stop,first\r\n";
    bytes += noRows;
    ShownLog log;
    QVERIFY(log.open(bytes));
    const auto *list = log.window.findChild<QTreeWidget *>();
    QCOMPARE(list->topLevelItemCount(), 10001);
    QFile file(log.path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:06,+0026.0,,,,,,,\r\n");
    file.close();
    // Index 10000 is the run left open after 10,000 closed ones. Its count going from 0 to 1 shows
    // that the row was followed, and that its time columns now have texts to measure.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItem(10000)->data(4, Qt::DisplayRole).toInt(), 1,
                              10000);
    const QFontMetrics metrics(list->font());
    for (int c = 0; c < list->columnCount(); ++c) {
        const QString text = list->topLevelItem(10000)->text(c);
        // Strictly wider than the bare text, as a cell also needs some room around it.
        QVERIFY2(list->columnWidth(c) > metrics.horizontalAdvance(text),
                 qPrintable(QString("column %1 is %2 wide for \"%3\"")
                                .arg(c)
                                .arg(list->columnWidth(c))
                                .arg(text)));
    }
}

void TestViewer::everyActionHasAShortcut()
{
    ViewerWindow window;
    // Collected and not checked one by one, so that a failure names every action concerned at
    // once. The walk goes one level deep and expects each entry of the menu bar to have a menu.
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
    // A run without rows and an empty chart give the shortest description that can still carry
    // alarms. Only its end is compared: alarms are joined by semicolons and closed with a full
    // stop.
    const QString told = ViewerAccessibility::chartDescription(
        run, ChartData(), {"Vin 1 above 300 °C", "Vin 4 no reading"});
    QVERIFY2(told.endsWith("No channel in use. Alarms active: Vin 1 above 300 °C; Vin 4 no "
                           "reading."),
             qPrintable(told));
}

void TestViewer::imageFormatFromTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start"); // empty: refused
    // SVG depends on the build, so the expected result is taken from the endings the export itself
    // offers: a file start when it is there, a refusal when not.
    const bool svg = imageEndings().contains("svg");
    QTest::newRow("png") << "chart.png" << kPngStart;
    QTest::newRow("PNG in capitals") << "CHART.PNG" << kPngStart;
    QTest::newRow("pdf") << "chart.pdf" << kPdfStart;
    QTest::newRow("Pdf") << "chart.Pdf" << kPdfStart;
    QTest::newRow("svg") << "chart.svg" << (svg ? kSvgStart : QByteArray());
    QTest::newRow("jpg") << "chart.jpg" << QByteArray();
    QTest::newRow("no ending") << "chart" << QByteArray();
    // Only the last ending counts, so a .png further forward does not make the name acceptable.
    QTest::newRow("png not last") << "chart.png.txt" << QByteArray();
}

void TestViewer::imageFormatFromTheName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QTemporaryDir dir;
    const ExportFixture fixture(dir);
    const QString path = dir.filePath(name);
    QString error;
    const bool saved = fixture.save(path, &error);
    if (start.isEmpty()) {
        QVERIFY(!saved);
        // A refusal must tell the user which endings would do, and must leave no file behind.
        QVERIFY2(error.contains("end") && error.contains(".png"), qPrintable(error));
        QVERIFY(!QFile::exists(path));
        return;
    }
    QVERIFY2(saved, qPrintable(error));
    QVERIFY(readAll(path).startsWith(start));
    if (start == kPngStart)
        QCOMPARE(QImage(path, "png").size(), QSize(1280, 720));
}

void TestViewer::imageWriteFailureSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sizeLimit"); // bytes a file may have, 0 for no limit
    QTest::addColumn<QString>("reason");
#ifdef Q_OS_WIN
    const QString missing = "Path not found";
#else
    const QString missing = "No such file or directory";
#endif
    QTest::newRow("missing folder") << "none/chart.png" << 0 << missing;
    QTest::newRow("a folder in its place") << "folder.pdf" << 0 << "";
#ifdef Q_OS_UNIX
    // The size limit of 100 bytes plays the full disk. A write beyond such a limit fails with
    // EFBIG, whose text is "File too large", and the message must carry that reason through.
    QTest::newRow("disk full, PNG") << "chart.png" << 100 << "File too large";
    QTest::newRow("disk full, PDF") << "chart.pdf" << 100 << "File too large";
#endif
}

void TestViewer::imageWriteFailureSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(int, sizeLimit);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const ExportFixture fixture(dir);
    QVERIFY(QDir(dir.path()).mkdir("folder.pdf"));
    const QString path = dir.filePath(name);
    writeAll(path, "an earlier image");
    // Read back and not assumed, because in two of the rows the path is a folder or lies in a
    // missing one and cannot hold the text just written. The last check compares with whatever was
    // really there.
    const QByteArray before = readAll(path);
    // Turns a warning that mentions libpng into a failure: the error is to reach the user through
    // the returned text and not through the log.
    QTest::failOnWarning(QRegularExpression("libpng"));
    QString error;
    bool saved = false;
    {
#ifdef Q_OS_UNIX
        // Optional, so that rows without a limit create none. It is destroyed at the end of this
        // block, before the results are checked and the file is read again.
        std::optional<FileSizeLimit> limit;
        if (sizeLimit > 0) {
            limit.emplace(sizeLimit);
            QVERIFY2(limit->applied(), qPrintable(limit->error()));
        }
#else
        Q_UNUSED(sizeLimit);
#endif
        saved = fixture.save(path, &error);
    }
    QVERIFY(!saved);
    QVERIFY2(!error.isEmpty() && !error.contains("Unknown error") && error.contains(reason),
             qPrintable(error));
    // What the name held before is still there, whole.
    QCOMPARE(readAll(path), before);
}

void TestViewer::svgTextAsLargeAsPngText()
{
#ifndef TC8018_SVG_EXPORT
    QSKIP("this build writes no SVG");
#else
    QTemporaryDir dir;
    const ExportFixture fixture(dir);
    QString error;
    QVERIFY2(fixture.save(dir.filePath("chart.png"), &error), qPrintable(error));
    QVERIFY2(fixture.save(dir.filePath("chart.svg"), &error), qPrintable(error));
    // Same size as the PNG, so that both titles are measured on one pixel scale. The fill is
    // needed because a new QImage has undefined contents, and stray dark pixels would count as
    // ink.
    QImage svg(1280, 720, QImage::Format_RGB32);
    svg.fill(Qt::white);
    QSvgRenderer renderer(dir.filePath("chart.svg"));
    QVERIFY(renderer.isValid());
    QPainter painter(&svg);
    renderer.render(&painter);
    painter.end();
    const QRect png = titleInk(QImage(dir.filePath("chart.png"))), drawn = titleInk(svg);
    QVERIFY(!png.isEmpty());
    // Allows 2 pixels in height and a twentieth of the PNG's width, for instance 10 pixels on a
    // title 200 wide. This leaves room for different glyph rendering but not for text scaled to
    // another size.
    QVERIFY2(std::abs(drawn.height() - png.height()) <= 2
                 && std::abs(drawn.width() - png.width()) <= png.width() / 20,
             qPrintable(QString("title %1 x %2 in the SVG, %3 x %4 in the PNG")
                            .arg(drawn.width())
                            .arg(drawn.height())
                            .arg(png.width())
                            .arg(png.height())));
#endif
}

void TestViewer::saveImageDialogOffersPdf()
{
    ShownLog log;
    QVERIFY(log.open(kOpenRun));
    ViewerWindow &window = log.window;
    QTemporaryDir &dir = log.dir;
    // A name typed without an ending, with PDF chosen as the kind of file.
    bool answered = false;
    QAction *save = nullptr;
    // Searches the first menu only and matches the ampersand that marks the mnemonic, so moving or
    // relabelling the action has to be followed here.
    for (QAction *action : window.menuBar()->actions().first()->menu()->actions())
        if (action->text().startsWith("Save &Image"))
            save = action;
    QVERIFY(save);
    const FileDialogAnswer answer([&](QFileDialog *dialog) {
        // The comparison covers the order of the filters too, on which picking entry 1 as PDF
        // depends.
        answered = dialog->nameFilters().join(";;") == imageFilters();
        dialog->selectNameFilter(dialog->nameFilters().value(1));
        dialog->findChild<QLineEdit *>()->setText(dir.filePath("chart"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QSignalSpy finished(&window, &ViewerWindow::exportFinished);
    save->trigger();
    // trigger returns once the dialog is closed, by the answer or by the 10 s limit, so the flag
    // is settled here.
    QVERIFY2(answered, "no Save Image dialog with the image filters came up within 10 s");
    QVERIFY(finished.wait(10000));
    QVERIFY(readAll(dir.filePath("chart.pdf")).startsWith(kPdfStart));
}

void TestViewer::exportWorkbookByItsShortcut()
{
    ShownLog log;
    QVERIFY(log.open(kOpenRun));
    ViewerWindow &window = log.window;
    // A shortcut is delivered only in an active window, so the key press has to wait for that.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A name typed without an ending gets ".xlsx".
    bool answered = false;
    const FileDialogAnswer answer([&](QFileDialog *dialog) {
        answered = dialog->nameFilters() == QStringList{"Workbook (*.xlsx)"};
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(log.dir.filePath("run"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QSignalSpy finished(&window, &ViewerWindow::exportFinished);
    // Sent to the window and not to the action, so the key binding itself is tested. The call
    // comes back after the dialog has closed.
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(answered, "Ctrl+Shift+E brought up no workbook dialog within 10 s");
    QVERIFY(finished.wait(10000));
    // A workbook is a zip archive.
    QVERIFY(readAll(log.dir.filePath("run.xlsx")).startsWith("PK\x03\x04"));
}

// Supplies main with a QApplication and runs the private slots in the order of their declaration.
// The moc file is included below because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
