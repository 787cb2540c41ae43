// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ViewerWindow.h"

#include "AlarmList.h"
#include "AlarmNotifier.h"
#include "ChartWidget.h"
#include "ExportProgress.h"
#include "ViewerAccessibility.h"
#include "alarm/AcknowledgementStore.h"
#include "alarm/RunAlarms.h"
#include "chart/ImageExport.h"
#include "viewlog/BackgroundScan.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogLines.h"
#include "viewlog/ReadPlatform.h"
#include "viewlog/RunListing.h"
#include "workbook/XlsxExport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Lists the runs of a log file, charts the chosen one, keeps both current while the file grows,
// and exports the run shown. openFile() clears everything and starts a background scan;
// scanFinished() hands its state to m_log, which follows the file. chooseRun() reads a run and
// showRun() makes it m_run, from which chart, alarms, notes and exports work. Appended lines
// arrive in linesAppended() and reach m_run only while m_parser is set. m_export holds the one
// export that may run at a time.
enum Column { Number, Name, First, Last, Rows, Channels, Stop, Skipped };

} // namespace

// m_log is filled from the start, with an empty path, so code that asks it for runs before a file
// is opened needs no null check.
ViewerWindow::ViewerWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_log(std::make_unique<FollowedLog>(QString()))
{
    m_title = QStringLiteral("tc8018 log viewer");
    setWindowTitle(m_title);
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &ViewerWindow::openDialog);
    // Reloading is a full opening of the same path: the list, the chart and the choice of run
    // start afresh.
    file->addAction(tr("&Reload"), QKeySequence::Refresh, this, [this] { openFile(m_path); });
    file->addAction(tr("Export &CSV..."), QKeySequence(tr("Ctrl+E")), this,
                    &ViewerWindow::exportCsv);
    file->addAction(tr("Export &Workbook..."), QKeySequence(tr("Ctrl+Shift+E")), this,
                    &ViewerWindow::exportWorkbook);
    file->addAction(tr("Save &Image..."), QKeySequence::Save, this, &ViewerWindow::saveImage);
    file->addSeparator();
    // The standard Quit key is empty on some platforms; Ctrl+Q is the same everywhere.
    file->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);
    // Made before the widgets so that it stands second in the menu bar; its actions follow once
    // the chart they act on exists.
    QMenu *view = menuBar()->addMenu(tr("&View"));

    m_runList = new QTreeWidget;
    m_runList->setRootIsDecorated(false);
    m_runList->setUniformRowHeights(true);
    // The labels stand in the order of the Column enum, whose values are used as column indexes
    // when rows are filled.
    m_runList->setHeaderLabels({tr("Run"), tr("Test name"), tr("First row"), tr("Last row"),
                                tr("Rows"), tr("Channels"), tr("Stop line"), tr("Skipped")});
    m_chartWidget = new ChartWidget;
    view->addAction(tr("&Whole Run"), QKeySequence(Qt::Key_Home), m_chartWidget,
                    &ChartWidget::showWholeRun);
    view->addAction(tr("Zoom &In"), QKeySequence::ZoomIn, this, [this] {
        // Zooms about the middle of the view. This factor and the one of Zoom Out are inverses,
        // 1.25 * 0.8 = 1, so one step in and one step out cancel each other.
        m_chartWidget->zoom(1.25, (m_chartWidget->viewStart() + m_chartWidget->viewEnd()) / 2);
    });
    view->addAction(tr("Zoom &Out"), QKeySequence::ZoomOut, this, [this] {
        m_chartWidget->zoom(0.8, (m_chartWidget->viewStart() + m_chartWidget->viewEnd()) / 2);
    });
    // Channels of one unit share an axis unless they lie far apart; or each has its own.
    QAction *perChannel =
        view->addAction(tr("One &Axis per Channel"), QKeySequence(tr("Ctrl+Shift+A")));
    perChannel->setCheckable(true);
    connect(perChannel, &QAction::toggled, this, [this](bool on) {
        m_chartWidget->setAxisChoice(on ? ChartData::AxisChoice::PerChannel
                                        : ChartData::AxisChoice::Chosen);
    });
    m_note = new QLabel;
    m_note->setWordWrap(true);
    m_readout = new QLabel;
    m_readout->setObjectName(QStringLiteral("readout"));

    auto *chartPane = new QWidget;
    auto *layout = new QVBoxLayout(chartPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chartWidget, 1);
    layout->addWidget(m_readout);
    layout->addWidget(m_note);
    // The run list, the alarm list and the chart one above the other, each the window's
    // width: the alarm list's times, extreme and acknowledgement are in view whole.
    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_runList);
    // The Alarms menu is added here, after File and View, which makes it the third in the menu
    // bar.
    splitter->addWidget(setUpAlarms(menuBar()->addMenu(tr("&Alarms"))));
    splitter->addWidget(chartPane);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    // With factors 1, 1 and 4 the chart pane takes most of the height gained when the window
    // grows.
    splitter->setStretchFactor(2, 4);
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);
    resize(1100, 760);

    // The item is null when no row is current any more, and then the shown run stays. The run
    // number is read back from the cell that updateRunItem() filled.
    connect(m_runList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            chooseRun(item->data(Number, Qt::DisplayRole).toInt());
    });
    connect(m_chartWidget, &ChartWidget::readout, m_readout, &QLabel::setText);
    ViewerAccessibility::addKeyboardActions(view, m_runList, m_chartWidget);
    ViewerAccessibility::keepListKeys(m_runList);
    ViewerAccessibility::keepListKeys(m_alarmList);
    ViewerAccessibility::nameParts(m_runList, m_chartWidget, m_readout, m_note);

    m_exportProgress = new ExportProgress;
    statusBar()->addPermanentWidget(m_exportProgress);
    connect(m_exportProgress, &ExportProgress::cancelRequested, this, &ViewerWindow::cancelExport);
    m_cancelExport = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape is taken only while an export runs: startExport() turns the shortcut on, and the end
    // of the export turns it off.
    m_cancelExport->setEnabled(false);
    connect(m_cancelExport, &QShortcut::activated, this, &ViewerWindow::cancelExport);
}

// The chart's text for screen readers, after the chart changed.
void ViewerWindow::describeChart()
{
    ViewerAccessibility::describeChart(m_chartWidget, m_run, activeAlarms());
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::openFile(const QString &path)
{
    // Destroying the scan and the run read cuts their signal connections, so no late result of the
    // former file lands in the state cleared below. Without m_parser no lines are added to a run
    // either.
    m_scan.reset();
    m_runRead.reset();
    m_parser.reset();
    m_path = QDir::toNativeSeparators(path); // as the system writes paths in what it shows
    m_input = LogInput::Readable();
    // A new follower for each opening: the connections to the old one go with it. It is not
    // started until the scan has ended.
    m_log = std::make_unique<FollowedLog>(m_path);
    m_run = RunData();
    m_chartWidget->setChart(ChartData(), QString());
    describeChart();
    m_runList->clear();
    m_note->clear();
    m_alarms->clear();
    openAcknowledgements();
    m_title = QStringLiteral("%1 - tc8018 log viewer").arg(QFileInfo(path).fileName());
    updateTitle();
    statusBar()->showMessage(tr("Reading %1...").arg(m_path));
    m_scan = std::make_unique<BackgroundScan>(path);
    connect(m_scan.get(), &BackgroundScan::progress, this, &ViewerWindow::showScanProgress);
    connect(m_scan.get(), &BackgroundScan::finished, this, &ViewerWindow::scanFinished);
}

void ViewerWindow::showScanProgress(qint64 done, qint64 total)
{
    // Shifting right by 20 bits turns bytes into whole MB of 1,048,576: 5,242,880 bytes show as 5.
    // A total of 0 is shown as 0 % rather than divided by.
    statusBar()->showMessage(tr("Reading %1: %2 of %3 MB (%4%)")
                                 .arg(m_path)
                                 .arg(done >> 20)
                                 .arg(total >> 20)
                                 .arg(total > 0 ? done * 100 / total : 0));
}

void ViewerWindow::scanFinished()
{
    // The outcome is taken out before the scan object is destroyed; everything below works on this
    // local value.
    BackgroundScan::Outcome outcome = m_scan->takeOutcome();
    m_scan.reset();
    m_input = outcome.input;
    // m_log takes over the scanner, so following goes on from where the scan stopped. This has to
    // come before fillRunList(), which asks m_log for the runs.
    m_log->followOn(std::move(outcome.scanner), outcome.scan.file);
    if (!outcome.error.isEmpty()) {
        statusBar()->clearMessage();
        showProblem(tr("Cannot read %1: %2. Choose a log file with File > Open; the viewer "
                       "looks again when the file appears.")
                        .arg(m_path, outcome.error));
    } else {
        fillRunList(std::move(outcome.lastRun), outcome.lastChart);
        // A file of no runs may not be a log file at all: say what it looks like.
        if (m_log->runs().isEmpty())
            if (const QString why = LogLines::notALogFileReason(m_input.path); !why.isEmpty())
                showProblem(tr("%1 holds no runs: %2.").arg(m_path, why));
    }
    // A regular file is followed, and so is a missing one, which may appear. It is
    // followed from where the last whole line ended; an unfinished line is read again when
    // its end arrives.
    const bool missing = outcome.input.path.isEmpty() && !QFileInfo::exists(m_path);
    if (missing)
        m_input.path = m_path; // read in place once it appears
    if (outcome.input.followable || missing) {
        // The connections are made after the list is filled and before start(), so appended lines
        // meet a complete list and none of them goes unheard.
        connect(m_log.get(), &FollowedLog::linesAppended, this, &ViewerWindow::linesAppended);
        connect(m_log.get(), &FollowedLog::changed, this, [this](FollowedLog::Change change) {
            m_note->setText((change == FollowedLog::Change::Shortened
                                 ? tr("%1 became shorter: it was cut by another program. "
                                      "Reading it again.")
                                 : tr("%1 was replaced by another file under the same name. "
                                      "Reading it again."))
                                .arg(m_path));
            // Not from inside the followed log's own signal: opening again replaces it.
            QTimer::singleShot(0, this, [this] { openFile(m_path); });
        });
        m_log->start();
    }
    // Sent after a failed reading too, so it means that the attempt is over, not that there are
    // runs.
    emit fileRead();
}

void ViewerWindow::showRunCount()
{
    statusBar()->showMessage(tr("%1: %2 run(s), %3 line(s) outside any run skipped")
                                 .arg(m_path)
                                 .arg(m_log->runs().size())
                                 .arg(m_log->scanner().skippedOutsideRuns()));
}

void ViewerWindow::fillRunList(RunData lastRun, const ChartData &lastChart)
{
    // Works on a list fetched once, so that the rows filled and the run selected below belong to
    // the same state of the log.
    const QList<RunSummary> runs = m_log->runs();
    for (const RunSummary &run : runs)
        updateRunItem(run);
    fitRunListColumns(0);
    showRunCount();
    // With no runs there is nothing to select, and a run already chosen is left alone.
    if (runs.isEmpty() || m_runList->currentItem())
        return;
    // An empty lastRun has another number than the file's last run and takes the other branch.
    if (lastRun.summary.number == runs.last().number) {
        // Read with the scan, off this thread: shown without reading it again.
        QSignalBlocker blocker(m_runList);
        // With the list's signals blocked, selecting the row does not call chooseRun(), which
        // would read the same run again.
        m_runList->setCurrentItem(m_runList->topLevelItem(int(runs.size()) - 1));
        showRun(std::move(lastRun), lastChart);
    } else {
        // Here the signal is wanted: it calls chooseRun(), which reads the run and shows it.
        m_runList->setCurrentItem(m_runList->topLevelItem(int(runs.size()) - 1));
    }
}

void ViewerWindow::fitRunListColumns(int fromRow)
{
    // The longest text of each column is measured, not the first thousand rows as the view
    // does: run 21,000 is wider than run 1. A column grows to it, up to a width past which
    // its texts are elided; rows from fromRow > 0 on (appended ones) only widen it.
    const QFontMetrics metrics(m_runList->font());
    const int padding = 2 * metrics.averageCharWidth();
    const int widest = metrics.averageCharWidth() * kWidestColumnChars;
    for (int c = 0; c < m_runList->columnCount(); ++c) {
        // The header counts only when the columns are fitted afresh; for appended rows it has been
        // measured already.
        QString longest = fromRow == 0 ? m_runList->headerItem()->text(c) : QString();
        for (int r = fromRow; r < m_runList->topLevelItemCount(); ++r) {
            // Texts are compared by their number of characters and only the longest is measured in
            // pixels, so each column costs one measurement however many rows it has.
            const QString text = m_runList->topLevelItem(r)->text(c);
            if (text.size() > longest.size())
                longest = text;
        }
        // With an average character 8 pixels wide the padding is 16, so a text of 100 pixels asks
        // for 116; a very long one stops at the widest.
        const int wanted = std::min(widest, metrics.horizontalAdvance(longest) + padding);
        // After appended rows a column may grow but not shrink, which also keeps a wider setting
        // made by the user.
        if (fromRow == 0 || wanted > m_runList->columnWidth(c))
            m_runList->setColumnWidth(c, wanted);
    }
}

void ViewerWindow::updateRunItem(const RunSummary &run)
{
    // Run n stands in row n - 1. A row that does not exist yet comes back null and is added at the
    // end, so new runs must be passed in ascending order without gaps.
    QTreeWidgetItem *item = m_runList->topLevelItem(run.number - 1);
    if (!item) {
        item = new QTreeWidgetItem;
        m_runList->addTopLevelItem(item);
    }
    // Stored as a number rather than as text, so the handler of the list's selection gets it back
    // with toInt().
    item->setData(Number, Qt::DisplayRole, run.number);
    item->setText(Name, LogLines::isolated(run.testName));
    item->setText(First, RunListing::when(run.firstStamp));
    item->setText(Last, RunListing::when(run.lastStamp));
    item->setData(Rows, Qt::DisplayRole, run.rows);
    item->setText(Channels, RunListing::channels(run));
    item->setText(Stop, RunListing::closedBy(run));
    item->setData(Skipped, Qt::DisplayRole, run.skipped);
}

void ViewerWindow::chooseRun(int number)
{
    const QList<RunSummary> runs = m_log->runs();
    // Numbers outside the list are ignored, and the run shown stays.
    if (number < 1 || number > runs.size())
        return;
    // A call from code first moves the list's selection and returns. The signal then calls in
    // again with the row already current, and that second call does the reading, so the run is
    // read once.
    if (QTreeWidgetItem *item = m_runList->topLevelItem(number - 1);
        item && m_runList->currentItem() != item) {
        m_runList->setCurrentItem(item); // comes back here through the signal
        return;
    }
    m_runRead.reset(); // a run chosen before this one is read no further
    const RunSummary &run = runs[number - 1];
    // The run's length in bytes decides: up to the limit it is read right here, beyond it in the
    // background, so that a long run does not freeze the window.
    if (run.endOffset - run.startOffset <= BackgroundRunRead::kReadAtOnceBytes) {
        showReadRun(BackgroundRunRead::read(m_input.path, run));
        return;
    }
    statusBar()->showMessage(tr("Reading run %1 of %2...").arg(number).arg(m_path));
    m_runRead = std::make_unique<BackgroundRunRead>(m_input.path, run);
    connect(m_runRead.get(), &BackgroundRunRead::finished, this, [this] {
        // Taken out before the reader is destroyed. showRunCount() then replaces the "Reading run"
        // message, which would otherwise stay in the status bar.
        BackgroundRunRead::Outcome outcome = m_runRead->takeOutcome();
        m_runRead.reset();
        showRunCount();
        showReadRun(std::move(outcome));
    });
}

// Shows a run just read, and the rows logged while it was read.
void ViewerWindow::showReadRun(BackgroundRunRead::Outcome outcome)
{
    const int number = outcome.run.summary.number;
    // On a failed read the chart and m_run keep the run shown before; only the note changes.
    if (!outcome.error.isEmpty()) {
        showProblem(tr("Cannot read run %1 from %2: %3.").arg(number).arg(m_path, outcome.error));
        return;
    }
    // Noted before outcome.run is moved away: the place in the file up to which the rows are
    // known.
    const qint64 readEnd = outcome.run.summary.endOffset;
    showRun(std::move(outcome.run), outcome.chart);
    const QList<RunSummary> runs = m_log->runs();
    const RunSummary &now = runs[number - 1];
    // If the read ended at byte 5000 and the log now puts the run's end at 5600, the 600 bytes
    // between are fetched from the file and handled like appended lines. Lines that arrived during
    // the read did not reach this run otherwise.
    if (m_parser && now.endOffset > readEnd) {
        QFile file;
        if (ReadPlatform::openShared(file, m_input.path) && file.seek(readEnd))
            showAppendedRows(file.read(now.endOffset - readEnd));
    }
    // A new run began meanwhile: this one grows no more.
    if (m_parser && number < runs.size()) {
        // Without m_parser no further lines are fed to the run, and the note is written again
        // because its text depends on m_parser.
        m_parser.reset();
        m_alarms->runClosed();
        showRunNote();
    }
}

void ViewerWindow::showRun(RunData run, const ChartData &chart)
{
    // Set first, because the steps below and the functions they call take the run from m_run.
    m_run = std::move(run);
    const QList<RunSummary> runs = m_log->runs();
    const int number = m_run.summary.number;
    // A set m_parser means that the run shown may still take rows, so the former run's parser must
    // go even when the new run gets none.
    m_parser.reset();
    // The last run of the file, without a stop line, may still be growing; so may a run
    // that grew while it was read.
    if (!m_run.summary.stopped
        && (number == runs.size() || m_run.summary.endOffset < runs[number - 1].endOffset)) {
        m_parser = std::make_unique<RunParser>(RunParser::following(m_run.summary));
    }
    m_chartWidget->setChart(chart, chartTitle(m_run.summary));
    m_title = QStringLiteral("%1: run %2 - tc8018 log viewer")
                  .arg(LogLines::isolated(QFileInfo(m_path).fileName()))
                  .arg(number);
    watchRun();
    // Describes the widget's chart and the active alarms, so it follows setChart() and watchRun().
    describeChart();
    showRunNote();
}

void ViewerWindow::showRunNote()
{
    // The note is built anew from the present state at each call, so remarks that no longer hold
    // vanish and a problem text shown before is replaced.
    QStringList notes;
    if (m_chartWidget->chart().minutesShared)
        notes << tr("The file holds minutes, not seconds: rows within one minute are spaced "
                    "evenly across it.");
    if (m_chartWidget->chart().clockWentBack())
        notes << tr("The computer's clock was set back during this run: its rows are drawn "
                    "in the order they were logged, the times after the dashed line follow "
                    "those before it, and times the file holds twice are marked \"again\".");
    if (m_run.summary.skipped > 0)
        notes << tr("%1 line(s) of this run could not be read and were skipped.")
                     .arg(m_run.summary.skipped);
    if (m_parser)
        notes << tr("This run has no stop line yet: new rows are shown as they are logged.");
    notes << tr("Wheel or +/- zoom, drag or arrow keys pan, Home or double click shows the "
                "whole run.");
    m_note->setText(notes.join(QLatin1Char(' ')));
}

void ViewerWindow::showProblem(const QString &text)
{
    // Shares the label with showRunNote(), so the text stands until the next note is written.
    m_note->setText(text);
}

void ViewerWindow::linesAppended(const QByteArray &lines)
{
    // The runs have taken the lines already.
    const int runsBefore = int(m_runList->topLevelItemCount());
    const QList<RunSummary> runs = m_log->runs();
    // Starts at the row that was last, because that run may have grown, and goes on to the new
    // ones: with 3 rows before and 5 runs now, i is 2, 3 and 4. max() covers an empty list.
    for (int i = std::max(0, runsBefore - 1); i < runs.size(); ++i)
        updateRunItem(runs[i]);
    fitRunListColumns(std::max(0, runsBefore - 1));
    showRunCount();
    // Nothing was selected, as when the file held no runs until now. The last run is selected and
    // read from the file, so these lines are not fed in again.
    if (!m_runList->currentItem() && !runs.isEmpty()) {
        fillRunList();
        return;
    }
    // A new run started (Stop and Start in the logger) while the chart showed the run
    // that was the last: the chart moves on to the new run being logged.
    if (runs.size() > runsBefore && m_run.summary.number == runsBefore) {
        // The new run is read from the file, which holds these lines already; passing them on
        // below as well would enter its rows twice.
        chooseRun(int(runs.size()));
        return;
    }
    showAppendedRows(lines);
}

// Lines appended to the file, for the run shown while it grows.
void ViewerWindow::showAppendedRows(const QByteArray &lines)
{
    // No run is shown, or the one shown is closed and takes no more rows.
    if (!m_parser)
        return;
    const QList<RunSummary> runs = m_log->runs();
    // The index of the first new row: with 500 rows before, the chart and the alarms take up their
    // work at row 500.
    const qsizetype rowsBefore = m_run.rows.size();
    // Has to come before the parser appends: a Qt list that is still shared with another holder is
    // copied whole at its first change.
    m_chartWidget->releaseRows();
    const bool open = m_parser->feedLinesInto(lines, &m_run.rows);
    // The log has counted these lines already, so its summary replaces the old one before the
    // chart, the alarms and the description use it.
    m_run.summary = runs[m_run.summary.number - 1];
    m_chartWidget->appendRows(m_run, rowsBefore);
    m_alarms->appendRows(m_run, rowsBefore);
    describeChart();
    // The alarms get the last rows first and hear of the end only afterwards. The note comes last,
    // when m_parser tells whether the run is still open.
    if (!open) {
        m_parser.reset();
        m_alarms->runClosed();
    }
    showRunNote();
}

void ViewerWindow::openDialog()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open a log file"), QFileInfo(m_path).absolutePath(),
                                     tr("Log files (*.txt *.bak);;All files (*)"));
    if (!path.isEmpty())
        openFile(path);
}

void ViewerWindow::exportCsv()
{
    // Number 0 means that no run is shown. It is tested first, so the message about a running
    // export appears only when there is something to export.
    if (m_run.summary.number == 0 || refuseSecondExport())
        return;
    // Two kinds: one a spreadsheet opens by a double click in this computer's language,
    // and the plain one for scripts and pandas.
    const QString forSpreadsheet = tr("CSV for spreadsheets, in this computer's language (*.csv)");
    const QString plain = tr("Plain CSV, for scripts (*.csv)");
    // Preset to the spreadsheet kind, which makes it the dialog's first choice; the dialog writes
    // the kind picked by the user back into it.
    QString chosen = forSpreadsheet;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export the run as CSV"), QStringLiteral("run%1.csv").arg(m_run.summary.number),
        forSpreadsheet + QStringLiteral(";;") + plain, &chosen);
    if (path.isEmpty())
        return;
    // Any filter other than the plain one gives the spreadsheet style.
    exportCsvTo(path,
                chosen == plain ? CsvStyle::plain() : CsvStyle::spreadsheet(QLocale::system()));
}

bool ViewerWindow::writeCsv(const QString &path, const CsvStyle &style, QString *error) const
{
    // Writes the file before it returns, without m_export or the progress display; *error is
    // touched only on failure.
    const ExportJob::Outcome outcome = ExportJob::writeCsvFile(path, m_run, style);
    if (!outcome.ok)
        *error = outcome.error;
    return outcome.ok;
}

bool ViewerWindow::exportCsvTo(const QString &path, const CsvStyle &style)
{
    // Tested again after the dialog, which runs an event loop of its own: the run shown or
    // m_export may have changed while it was open. It also covers callers that come without a
    // dialog.
    if (m_run.summary.number == 0 || refuseSecondExport())
        return false;
    return startExport(ExportJob::csv(path, m_run, style));
}

void ViewerWindow::exportWorkbook()
{
    if (m_run.summary.number == 0 || refuseSecondExport())
        return;
    QString path = QFileDialog::getSaveFileName(
        this, tr("Export the run as a workbook"),
        QStringLiteral("run%1.xlsx").arg(m_run.summary.number), tr("Workbook (*.xlsx)"));
    if (path.isEmpty())
        return;
    // "run3" becomes "run3.xlsx" and "run3.v2" becomes "run3.v2.xlsx", while "RUN3.XLSX" stays as
    // typed.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    exportWorkbookTo(path);
}

XlsxExport::Source ViewerWindow::workbookSource() const
{
    XlsxExport::Source source;
    source.file = m_path;
    source.fileIdentity = XlsxExport::identityText(m_path);
    source.program = QStringLiteral("tc8018-view %1").arg(QCoreApplication::applicationVersion());
    return source;
}

bool ViewerWindow::exportWorkbookTo(const QString &path)
{
    if (m_run.summary.number == 0 || refuseSecondExport())
        return false;
    // Left without a value when no limits are on for the channels in use, which differs from an
    // empty list: limits are on, but there are no alarms.
    std::optional<QVector<Alarm>> alarms;
    if (m_alarms->settings().limitsOn(m_run.summary.channelsInUse()))
        alarms = m_alarms->alarms(); // as they stand now: the list may change meanwhile
    return startExport(ExportJob::workbook(path, m_run, workbookSource(), alarms));
}

void ViewerWindow::saveImage()
{
    if (m_run.summary.number == 0 || refuseSecondExport())
        return;
    // Receives the kind picked in the dialog. From a filter ending in "(*.png)", mid(star + 2)
    // gives ".png)" and chopped(1) leaves ".png", which is added to a name without a suffix.
    QString filter;
    QString path = QFileDialog::getSaveFileName(
        this, tr("Save the chart as an image"),
        QStringLiteral("run%1.png").arg(m_run.summary.number), imageFilters(), &filter);
    if (path.isEmpty())
        return;
    // A name typed without an ending takes the one of the kind of file chosen in the dialog.
    if (const qsizetype star = filter.indexOf(QLatin1String("(*."));
        QFileInfo(path).suffix().isEmpty() && star >= 0)
        path += filter.mid(star + 2).chopped(1);
    saveImageTo(path);
}

bool ViewerWindow::saveImageTo(const QString &path)
{
    if (m_run.summary.number == 0 || refuseSecondExport())
        return false;
    // The chart as shown: its view and size now, whatever the window does meanwhile.
    const ExportJob::Image image{m_chartWidget->chart(),
                                 m_chartWidget->viewStart(),
                                 m_chartWidget->viewEnd(),
                                 m_chartWidget->size(),
                                 m_run.summary,
                                 m_chartWidget->alarms()};
    return startExport(ExportJob::image(path, image));
}

bool ViewerWindow::refuseSecondExport()
{
    // m_export is set exactly while an export is under way: startExport() fills it, and
    // exportEnded() or closeEvent() empties it.
    if (!m_export)
        return false;
    QMessageBox::information(
        this, tr("An export is running"),
        tr("%1 to %2 (%3 %). Wait for it to end, or stop it with Cancel in the status bar "
           "or Esc, then export again.")
            .arg(ExportProgress::what(*m_export), QDir::toNativeSeparators(m_export->path()))
            .arg(ExportProgress::percent(*m_export)));
    return true;
}

bool ViewerWindow::startExport(std::unique_ptr<ExportJob> job)
{
    // Assigning would destroy a job still held here, so callers ask refuseSecondExport() first.
    m_export = std::move(job);
    connect(m_export.get(), &ExportJob::finished, this, &ViewerWindow::exportEnded);
    m_exportProgress->follow(m_export.get());
    m_cancelExport->setEnabled(true);
    // Started last, when the end of the job is already connected and the progress display and
    // Escape are ready for it.
    m_export->start();
    // True says only that the export began; how it ended comes with exportFinished().
    return true;
}

void ViewerWindow::cancelExport()
{
    // The request may come when the export has already ended.
    if (!m_export)
        return;
    // m_export stays set until the job reports its end, so a new export is refused until then.
    m_export->cancel();
    m_exportProgress->follow(m_export.get()); // says it is cancelling at once
}

void ViewerWindow::exportEnded()
{
    // Deleted later: this runs in the job's own signal.
    ExportJob *job = m_export.release();
    // The job lives on until control is back in the event loop, so it can still be asked below.
    // m_export is empty already, which lets a receiver of exportFinished() start the next export.
    job->deleteLater();
    m_cancelExport->setEnabled(false);
    const ExportJob::Outcome outcome = job->outcome();
    const QString path = QDir::toNativeSeparators(job->path());
    const int run = job->runNumber();
    if (outcome.ok) {
        switch (job->kind()) {
        case ExportJob::Kind::Workbook:
            // The sheets are named only when there is more than one.
            m_exportProgress->tell(
                outcome.sheets.size() > 1
                    ? tr("Run %1 written as a workbook to %2, on the sheets %3.")
                          .arg(run)
                          .arg(path, outcome.sheets.join(QStringLiteral(", ")))
                    : tr("Run %1 written as a workbook to %2.").arg(run).arg(path));
            break;
        case ExportJob::Kind::Csv:
            m_exportProgress->tell(tr("Run %1 written as CSV to %2.").arg(run).arg(path));
            break;
        case ExportJob::Kind::Image:
            m_exportProgress->tell(tr("The chart of run %1 saved to %2.").arg(run).arg(path));
            break;
        }
    } else if (outcome.cancelled) {
        m_exportProgress->tell(tr("Export of run %1 cancelled: nothing was written, and %2 holds "
                                  "what it held before.")
                                   .arg(run)
                                   .arg(path));
    } else {
        m_exportProgress->tell(tr("Export of run %1 failed: %2 not written.").arg(run).arg(path));
    }
    // Sent before the message boxes below, which would hold it back until the user closes them.
    emit exportFinished(outcome);
    if (outcome.ok || outcome.cancelled)
        return;
    // Only failures come this far; success and cancelling have been told in the status bar and
    // need no box.
    switch (job->kind()) {
    case ExportJob::Kind::Workbook:
        QMessageBox::warning(this, tr("Workbook not saved"),
                             tr("Cannot write %1: %2. Nothing was written there; choose a folder "
                                "that exists, that you may write to and that has room.")
                                 .arg(path, outcome.error));
        break;
    case ExportJob::Kind::Csv:
        QMessageBox::warning(this, tr("CSV not saved"),
                             tr("Cannot write %1: %2. Choose another folder or file name.")
                                 .arg(job->path(), outcome.error));
        break;
    case ExportJob::Kind::Image:
        QMessageBox::warning(this, tr("Image not saved"),
                             tr("Cannot write %1: %2. Choose another folder or file name.")
                                 .arg(job->path(), outcome.error));
        break;
    }
}

void ViewerWindow::closeEvent(QCloseEvent *event)
{
    if (m_export) {
        QMessageBox question(
            QMessageBox::Question, tr("An export is running"),
            tr("%1 to %2 (%3 %). Stop it and close the window? Nothing is "
               "written there, and what the file held stays.")
                .arg(ExportProgress::what(*m_export), QDir::toNativeSeparators(m_export->path()))
                .arg(ExportProgress::percent(*m_export)),
            QMessageBox::NoButton, this);
        QPushButton *stop = question.addButton(tr("Stop and Close"), QMessageBox::AcceptRole);
        question.addButton(tr("Keep Writing"), QMessageBox::RejectRole);
        question.setDefaultButton(stop);
        question.exec();
        // Any other way out of the question, closing it with Esc included, counts as Keep Writing
        // and leaves the window open.
        if (question.clickedButton() != stop) {
            event->ignore();
            return;
        }
        // It may have ended while the question was open; if not, it stops here, and its
        // temporary file goes.
        if (m_export) {
            m_export->cancel();
            m_export.reset();
            // With the job destroyed, exportEnded() is not called for it, so the Escape shortcut
            // is turned off here.
            m_cancelExport->setEnabled(false);
        }
    }
    QMainWindow::closeEvent(event);
}
