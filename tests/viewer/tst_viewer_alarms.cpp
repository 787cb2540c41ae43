// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "AlarmList.h"
#include "AlarmStatus.h"
#include "ChartWidget.h"
#include "chart/ImageExport.h"
#include "LimitsDialog.h"
#include "alarm/RunAlarms.h"
#include "TestFiles.h"
#include "ViewerSettings.h"
#include "ViewerWindow.h"
#include "alarm/AcknowledgementStore.h"
#include "viewlog/LogScanner.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QStringList rowsOf(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join(" | ");
    }
    return rows;
}

// A run named kiln with these ranges on its first channels, the rest not used.
RunSummary kilnRun(QStringList ranges)
{
    RunSummary run;
    run.testName = "kiln";
    while (ranges.size() < kChannelCount)
        ranges << "Not Used";
    run.ranges = ranges;
    return run;
}

// OK pressed: the mistakes the dialog shows, empty when it took the limits.
QString refusal(LimitsDialog &dialog)
{
    dialog.accept();
    return dialog.result() == QDialog::Accepted ? QString()
                                                : dialog.findChildren<QLabel *>().last()->text();
}

} // namespace

// The alarms in the real window, on real files.
class TestViewerAlarms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aFinishedRunListsItsAlarms();
    void aFollowedRunGoesStaleInInjectedTime();
    void limitsDialogTakesOnlyNumbers();
    void limitsDialogRefusesContradictions();
    void limitsTableShowsEveryChannelAndColumn();
    void tabLeavesTheLimitsTable();
    void latchedAlarmAcknowledgedByKeyboard();
    void savedImageShowsTheBandsAndMarks();

private:
    QTemporaryDir m_dir;
};

namespace {

// Opens the file and waits until the window has read it (it reads on a thread of its own).
bool openAndRead(ViewerWindow &window, const QString &path)
{
    QSignalSpy read(&window, &ViewerWindow::fileRead);
    window.openFile(path);
    return read.wait(10000);
}

// A finished run whose Vin 0 climbs to 205 °C and back, kept with a warning at 180 °C and
// a critical limit at 200 °C for its test name.
void writeRunOver180And200(const QString &path, const QByteArray &testName)
{
    writeAll(path, typeKRun(testName, {"+0150.0", "+0205.0", "+0170.0", "+0150.0"}, true));
    AlarmSettings limits;
    limits.channels[0].warningHigh = 180;
    limits.channels[0].criticalHigh = 200;
    limits.store(*ViewerSettings::open(), path, QString::fromLatin1(testName));
}

} // namespace

void TestViewerAlarms::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ViewerSettings::open()->clear();
}

void TestViewerAlarms::aFinishedRunListsItsAlarms()
{
    const QString path = m_dir.filePath("finished.txt");
    writeRunOver180And200(path, "kiln");

    ViewerWindow window;
    QVERIFY(openAndRead(window, path));
    const auto *list = window.findChild<AlarmList *>();
    QCOMPARE(rowsOf(list), QStringList({"Vin 0 | critical high | 2026-12-18 09:11 | 2026-12-18 "
                                        "09:12 | 205 °C | ",
                                        "Vin 0 | warning high | 2026-12-18 09:11 | 2026-12-18 "
                                        "09:12 | 205 °C | "}));
    QCOMPARE(window.windowTitle(), QString("finished.txt: run 1 - tc8018 log viewer"));

    // Another test name in the same file has limits of its own: none here.
    writeAll(path, typeKRun("kiln", {"+0205.0"}, false) + typeKRun("other", {"+0205.0"}, false));
    QVERIFY(openAndRead(window, path));
    QCOMPARE(list->topLevelItemCount(), 0);
    window.chooseRun(1);
    // Still above its limit at its last row, but finished: nothing is active now.
    QCOMPARE(rowsOf(list).value(0),
             QString("Vin 0 | critical high | 2026-12-18 09:10 | to the run's end | 205 °C | "));
    QCOMPARE(window.windowTitle(), QString("finished.txt: run 1 - tc8018 log viewer"));
    QVERIFY(window.chartWidget()->activeAlarmsText().isEmpty());

    // The clock set back from 09:12 to 09:11: the list says which pass a time is of.
    writeAll(path, typeKRun("kiln", {"+0150.0", "+0205.0", "+0150.0"}, false)
                       + "12/18/2026,09:11,+0205.0,,,,,,,\r\n12/18/2026,09:12,+0150.0,,,,,,,\r\n"
                         "Stop,kiln\r\n");
    QVERIFY(openAndRead(window, path));
    const QStringList rows = rowsOf(list);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.filter(" | 2026-12-18 09:11 | 2026-12-18 09:12 | ").size(), 2);
    QCOMPARE(rows.filter(" | 2026-12-18 09:11 (again) | 2026-12-18 09:12 (again) | ").size(), 2);
}

void TestViewerAlarms::aFollowedRunGoesStaleInInjectedTime()
{
    const QString path = m_dir.filePath("followed.txt");
    writeAll(path, typeKRun("chamber", {"+0020.0", "+0020.0", "+0020.0"}, false));
    ViewerWindow window;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    window.runAlarms()->setClock([&] { return now; });
    QVERIFY(openAndRead(window, path));
    window.show();
    QVERIFY(window.runAlarms()->following());
    const auto *list = window.findChild<AlarmList *>();
    QCOMPARE(list->topLevelItemCount(), 0);

    // Three rows a minute apart, a span of two minutes that may be one short: a period of
    // 90 s, so stale 2 x 90 s + 60 s after the file's last change.
    now += 239000;
    window.runAlarms()->checkStale();
    QCOMPARE(list->topLevelItemCount(), 0);
    now += 2000;
    window.runAlarms()->checkStale();
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY2(rowsOf(list).first().startsWith("run | no new row | "),
             qPrintable(rowsOf(list).first()));
    QVERIFY(rowsOf(list).first().endsWith(" | active | - | not yet"));
    QCOMPARE(window.windowTitle(),
             QString("(1 active alarm(s)) followed.txt: run 1 - tc8018 log viewer"));
    QVERIFY(window.chartWidget()->activeAlarmsText().contains("run no new row"));

    // A new row ends it; the window sees it within the follower's look.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:20,+0020.0,,,,,,,\r\n");
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list).value(0).contains(" | 2026-12-18 09:20 | "), 2000);
    QCOMPARE(window.windowTitle(), QString("followed.txt: run 1 - tc8018 log viewer"));
}

void TestViewerAlarms::limitsDialogTakesOnlyNumbers()
{
    AlarmSettings kept;
    kept.channels[1].warningHigh = 5; // a channel the run does not use keeps its limits
    LimitsDialog dialog(kept, kilnRun({"Type K", "Not Used", "+/- 1V"}));
    QTableWidget *table = dialog.table();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->verticalHeaderItem(1)->text(), QString("Vin 2 (+/- 1V, V)"));
    table->item(0, LimitsDialog::CriticalHigh)->setText("1,150.5x");
    table->item(1, LimitsDialog::Delay)->setText("0");
    const QString problem = refusal(dialog);
    QVERIFY2(problem.contains("Vin 0, Critical high: \"1,150.5x\" is not a number")
                 && problem.contains("Vin 2, Delay (rows): \"0\""),
             qPrintable(problem));

    table->item(0, LimitsDialog::CriticalHigh)->setText("1150.5");
    table->item(1, LimitsDialog::WarningLow)->setText("-0.25");
    table->item(1, LimitsDialog::Delay)->setText("4");
    QCOMPARE(refusal(dialog), QString());
    QCOMPARE(dialog.settings().channels[0].criticalHigh, std::optional<double>(1150.5));
    QCOMPARE(dialog.settings().channels[2].warningLow, std::optional<double>(-0.25));
    QCOMPARE(dialog.settings().channels[2].delayRows, 4);
    QCOMPARE(dialog.settings().channels[1].warningHigh, std::optional<double>(5));
}

void TestViewerAlarms::limitsDialogRefusesContradictions()
{
    LimitsDialog dialog(AlarmSettings(), kilnRun({"Type K"}));
    QTableWidget *table = dialog.table();
    table->item(0, LimitsDialog::WarningLow)->setText("900");
    table->item(0, LimitsDialog::WarningHigh)->setText("800");
    table->item(0, LimitsDialog::CriticalHigh)->setText("750");
    const QString problem = refusal(dialog);
    QVERIFY2(problem.contains("Vin0: warningLow 900 must be below warningHigh 800")
                 && problem.contains("Vin0: criticalHigh 750 is inside the warning band; it must "
                                     "be above warningHigh 800"),
             qPrintable(problem));
    // The values typed stay for the operator to correct.
    QCOMPARE(table->item(0, LimitsDialog::WarningLow)->text(), QString("900"));
    QCOMPARE(table->item(0, LimitsDialog::CriticalHigh)->text(), QString("750"));

    table->item(0, LimitsDialog::WarningLow)->setText("700");
    table->item(0, LimitsDialog::CriticalHigh)->setText("950");
    table->item(0, LimitsDialog::WarningRateHigh)->setText("12.5");
    table->item(0, LimitsDialog::Latch)->setCheckState(Qt::Checked);
    QCOMPARE(refusal(dialog), QString());
    QCOMPARE(dialog.settings().channels[0].warningRateHigh, std::optional<double>(12.5));
    QVERIFY(dialog.settings().channels[0].latch);
}

// All eight channels and every column are in view with no scroll bar.
void TestViewerAlarms::limitsTableShowsEveryChannelAndColumn()
{
    LimitsDialog dialog(AlarmSettings(), kilnRun({"Type K", "Type J", "Type K", "+/- 1V",
                                                  "+/- 20mA", "Type T", "Type K", "+/- 15mV"}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *table = dialog.table();
    QCOMPARE(table->rowCount(), 8);
    const QRect viewport = table->viewport()->rect();
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            QVERIFY2(viewport.contains(table->visualItemRect(table->item(row, column))),
                     qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(column)));
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    QVERIFY(!table->verticalScrollBar()->isVisible());
}

void TestViewerAlarms::tabLeavesTheLimitsTable()
{
    LimitsDialog dialog(AlarmSettings(), kilnRun({"Type K", "Type J"}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.table()->setFocus();
    dialog.table()->setCurrentCell(0, 0);
    QTRY_VERIFY(dialog.table()->hasFocus());
    // Every control is reached by Tab from the table, and Tab comes back round to it.
    QStringList reached;
    for (int press = 0; press < 20 && reached.value(reached.size() - 1) != QLatin1String("table");
         ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (focus == dialog.table())
            reached << "table";
        else if (auto *button = qobject_cast<QAbstractButton *>(focus))
            reached << button->text().remove('&');
        else
            reached << focus->metaObject()->className();
    }
    QVERIFY2(reached.contains("OK") && reached.contains("Cancel") && reached.contains("Load...")
                 && reached.contains("Save As...") && reached.contains("QSpinBox")
                 && reached.contains("Play a sound with each notification")
                 && reached.last() == QLatin1String("table"),
             qPrintable(reached.join(", ")));
    // The arrow keys move within it.
    QTest::keyClick(dialog.table(), Qt::Key_Right);
    QCOMPARE(dialog.table()->currentColumn(), 1);
    // Space ticks a channel's latch.
    QTest::keyClick(dialog.table(), Qt::Key_End);
    QCOMPARE(dialog.table()->currentColumn(), int(LimitsDialog::Latch));
    QTest::keyClick(dialog.table(), Qt::Key_Space);
    QCOMPARE(dialog.table()->currentItem()->checkState(), Qt::Checked);
    QTest::keyClick(dialog.table(), Qt::Key_Backtab);
    QVERIFY(QApplication::focusWidget() != dialog.table());
}

void TestViewerAlarms::latchedAlarmAcknowledgedByKeyboard()
{
    qputenv("USER", "alice");
    const QString path = m_dir.filePath("latched.txt");
    writeAll(path, typeKRun("night", {"+0150.0"}, false));
    AlarmSettings limits;
    limits.channels[0].warningHigh = 180;
    limits.channels[0].criticalHigh = 200;
    limits.channels[0].latch = true;
    limits.channels[4].warningLow = 1; // a channel the run does not use: told, not judged
    limits.store(*ViewerSettings::open(), path, "night");

    auto window = std::make_unique<ViewerWindow>();
    QVERIFY(openAndRead(*window, path));
    QCOMPARE(window->statusBar()->currentMessage(),
             QString("Run 1: the limits of Vin 4 are not judged: the run does not use that "
                     "channel."));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->runAlarms()->following());
    auto *list = window->findChild<AlarmList *>();

    // One row starts both levels: the status bar names the critical one, once.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:11,+0205.0,,,,,,,\r\n");
    file.flush();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 3000);
    auto *alarmStatus = window->statusBar()->findChild<AlarmStatus *>();
    QVERIFY(alarmStatus);
    const QString status = alarmStatus->text();
    QVERIFY2(status.startsWith("Alarm: Vin 0 critical high: 205 °C above 200 °C since ")
                 && status.count("high") == 1 && alarmStatus->isVisible(),
             qPrintable(status));
    // Another message goes beside it, not over it.
    window->statusBar()->showMessage("something else");
    QCOMPARE(alarmStatus->text(), status);
    QVERIFY(alarmStatus->isVisible());

    // The excursion ends; latched, both stay active until acknowledged.
    file.write("12/18/2026,09:12,+0150.0,,,,,,,\r\n");
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list).value(0).contains("latched"), 3000);
    // The next row ends nothing new: the status bar still names the worst alarm.
    QVERIFY2(alarmStatus->text().startsWith("Alarm: Vin 0 critical high: 205 °C above 200 °C "
                                            "since 2026-12-18 09:11, ended 2026-12-18 09:12"),
             qPrintable(alarmStatus->text()));
    // So does a window opened on the file again.
    {
        ViewerWindow again;
        QVERIFY(openAndRead(again, path));
        auto *againStatus = again.statusBar()->findChild<AlarmStatus *>();
        QCOMPARE(againStatus->text(), alarmStatus->text());
        QVERIFY(!againStatus->isHidden());
    }
    QCOMPARE(rowsOf(list),
             QStringList({"Vin 0 | critical high | 2026-12-18 09:11 | 2026-12-18 09:12, latched "
                          "| 205 °C | not yet",
                          "Vin 0 | warning high | 2026-12-18 09:11 | 2026-12-18 09:12, latched "
                          "| 205 °C | not yet"}));
    QCOMPARE(window->runAlarms()->activeCount(), 2);

    // The keyboard: to the list, its last entry, Ctrl+K.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->selectedItems().size(), 1);
    // A row that changes the list meanwhile, starting a warning again, keeps the selection.
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:13,+0185.0,,,,,,,\r\n");
    file.flush();
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 3, 3000);
    QCOMPARE(list->selectedItems().size(), 1);
    QVERIFY(list->selectedItems().first()->text(AlarmList::Start) == "2026-12-18 09:11");
    QTest::keyClick(list, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(window->runAlarms()->activeCount(), 2);
    QVERIFY2(rowsOf(list).value(2).startsWith("Vin 0 | warning high | 2026-12-18 09:11 | "
                                               "2026-12-18 09:12 | 205 °C | 20")
                 && rowsOf(list).value(2).endsWith(" by alice"),
             qPrintable(rowsOf(list).join('\n')));
    QCOMPARE(window->windowTitle(),
             QString("(2 active alarm(s)) latched.txt: run 1 - tc8018 log viewer"));

    // In the window of its first size every column is in view whole, the latched end and
    // the acknowledgement by name included.
    QCOMPARE(window->width(), 1100);
    const QHeaderView *header = list->header();
    for (int c = 0; c < list->columnCount(); ++c) {
        QVERIFY2(header->sectionViewportPosition(c) >= 0
                     && header->sectionViewportPosition(c) + header->sectionSize(c)
                            <= list->viewport()->width(),
                 qPrintable(list->headerItem()->text(c)));
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = list->topLevelItem(row);
            QVERIFY2(QFontMetrics(item->font(c)).horizontalAdvance(item->text(c))
                         < header->sectionSize(c),
                     qPrintable(item->text(c)));
        }
    }
    // Home and End go to the list's first and last rows, not to the chart's whole run.
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentItem(), list->topLevelItem(list->topLevelItemCount() - 1));
    auto *runList = window->findChild<QTreeWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTreeWidget *tree : window->findChildren<QTreeWidget *>())
        if (tree->accessibleName() == "Runs")
            runList = tree;
    QVERIFY(runList);
    runList->setFocus();
    QTRY_VERIFY(runList->hasFocus());
    QTest::keyClick(runList, Qt::Key_Home);
    QCOMPARE(runList->currentItem(), runList->topLevelItem(0));
    // Shift+F10 opens the list's context menu, as the Menu key does, with Acknowledge.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QStringList offered;
    QTimer::singleShot(0, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                offered << action->text();
            menu->close();
        }
    });
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(offered, QStringList{"&Acknowledge"});

    // Alarms > Acknowledge with nothing selected takes the rest; the warning whose
    // condition still holds stays active until it ends.
    list->clearSelection();
    QAction *acknowledge = nullptr;
    for (QAction *menu : window->menuBar()->actions())
        if (menu->text() == "&Alarms")
            for (QAction *action : menu->menu()->actions())
                if (action->text() == "&Acknowledge")
                    acknowledge = action;
    QVERIFY(acknowledge);
    acknowledge->trigger();
    QCOMPARE(window->runAlarms()->activeCount(), 1);
    file.write("12/18/2026,09:14,+0150.0,,,,,,,\r\n");
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(window->runAlarms()->activeCount(), 0, 3000);
    QCOMPARE(window->windowTitle(), QString("latched.txt: run 1 - tc8018 log viewer"));
    QVERIFY(alarmStatus->isHidden());

    // Kept per file and run: a new window shows them acknowledged.
    window = std::make_unique<ViewerWindow>();
    QVERIFY(openAndRead(*window, path));
    list = window->findChild<AlarmList *>();
    QCOMPARE(window->runAlarms()->activeCount(), 0);
    for (const QString &row : rowsOf(list))
        QVERIFY2(row.endsWith(" by alice"), qPrintable(row));
    // They are the file's, in its store, for every program that reads it.
    AcknowledgementStore store(path);
    QCOMPARE(store.entries().size(), 3);
    for (const AcknowledgementStore::Entry &entry : store.entries())
        QVERIFY(entry.user == "alice" && entry.origin == "viewer" && entry.runNumber == 1);

    // One given elsewhere (the web page, another window) is shown here too.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:15,+0205.0,,,,,,,\r\n");
    file.write("12/18/2026,09:16,+0150.0,,,,,,,\r\n");
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(window->runAlarms()->activeCount(), 2, 10000);
    for (const Alarm &alarm : window->runAlarms()->alarms())
        if (!alarm.acknowledged()) {
            Alarm given = alarm;
            given.ackMsecs = QDateTime::currentMSecsSinceEpoch();
            given.ackUser = "bob";
            QVERIFY(store.add(given, 1, QByteArray(), "web").ok);
        }
    QTRY_COMPARE_WITH_TIMEOUT(window->runAlarms()->activeCount(), 0, 10000);
    QVERIFY2(rowsOf(list).filter(" by bob").size() == 2, qPrintable(rowsOf(list).join('\n')));
}

void TestViewerAlarms::savedImageShowsTheBandsAndMarks()
{
    const QString path = m_dir.filePath("image.txt");
    writeRunOver180And200(path, "oven");
    ViewerWindow window;
    QVERIFY(openAndRead(window, path));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // File > Save Image, answered as a user would.
    const QString saved = m_dir.filePath("oven.png");
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            answer.stop();
            dialog->findChild<QLineEdit *>()->setText(saved);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    answer.start(20);
    QTimer::singleShot(10000, &answer, [&] {
        answer.stop();
        if (auto *dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    QSignalSpy finished(&window, &ViewerWindow::exportFinished);
    for (QAction *action : window.menuBar()->actions().first()->menu()->actions())
        if (action->text().startsWith("Save &Image"))
            action->trigger();
    QVERIFY(finished.wait(10000)); // drawn and written on a thread of its own
    const QImage image(saved);
    QVERIFY2(!image.isNull(), "no image was saved within 10 s");

    // The image is the chart as shown, bands and marks included.
    const ChartWidget &chart = *window.chartWidget();
    const RunSummary run = LogScanner::scanFile(path).runs.value(0);
    const auto render = [&](const QString &name, const ChartAlarms *alarms) {
        QString error;
        const QString out = m_dir.filePath(name);
        return saveChartImage(out, chart.chart(), chart.viewStart(), chart.viewEnd(), chart.size(),
                              run, &error, alarms)
                   ? QImage(out)
                   : QImage();
    };
    QCOMPARE(image, render("with.png", &chart.alarms()));
    QVERIFY(image != render("without.png", nullptr));
}

QTEST_MAIN(TestViewerAlarms)
#include "tst_viewer_alarms.moc"
