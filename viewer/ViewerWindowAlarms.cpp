// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// The viewer window's alarms, apart from the rest of the window: the limits of the chosen
// run, the alarm list beside the run list, the chart's bands and marks, the title's count
// and the desktop notifications while a run is followed.
#include "ViewerWindow.h"

#include "AlarmList.h"
#include "AlarmNotifier.h"
#include "AlarmStatus.h"
#include "ChartWidget.h"
#include "LimitsDialog.h"
#include "alarm/RunAlarms.h"
#include "ViewerSettings.h"
#include "alarm/AcknowledgementStore.h"
#include "alarm/AlarmText.h"
#include "viewlog/LogLines.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QVBoxLayout>

// Makes the objects the other alarm methods use, so it has to run before a run is judged; only
// activeAlarms() and updateTitle() cope with a null m_alarms. The pane is returned without a
// parent, so the caller must place it in a layout or parent. The alarm list gets its parent once
// it is added to the pane's layout.
QWidget *ViewerWindow::setUpAlarms(QMenu *menu)
{
    m_alarms = new RunAlarms(this);
    m_alarmList = new AlarmList;
    m_notifier = new AlarmNotifier(this);
    m_alarmStatus = new AlarmStatus(statusBar());
    menu->addAction(tr("&Limits..."), QKeySequence(tr("Ctrl+L")), this, &ViewerWindow::editLimits);
    QAction *acknowledge = menu->addAction(tr("&Acknowledge"), QKeySequence(tr("Ctrl+K")), this,
                                           &ViewerWindow::acknowledgeAlarms);
    acknowledge->setStatusTip(tr("Acknowledge the alarms selected in the list, or every alarm "
                                 "not yet acknowledged when none is selected"));
    // On the list's entry too, by its context menu (the Menu key or Shift+F10).
    m_alarmList->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu and the list share one QAction, so the text, shortcut and slot stay the same in
    // both.
    m_alarmList->addAction(acknowledge);
    // `changed` redraws every view of the alarms as a whole, while `alarmChanged` carries a single
    // alarm for the notification.
    connect(m_alarms, &RunAlarms::changed, this, &ViewerWindow::showAlarms);
    connect(m_alarms, &RunAlarms::alarmChanged, this, &ViewerWindow::tellAlarm);
    connect(m_notifier, &AlarmNotifier::unavailable, this, &ViewerWindow::showProblem);
    connect(m_alarmList, &AlarmList::alarmPicked, this, [this](qint64 from, qint64 to) {
        // The alarm list counts in the clock's time; the chart in the times as written.
        const auto chartTime = [this](qint64 msecs) {
            const ChartData &chart = m_chartWidget->chart();
            // Takes the first row at or after the asked time and returns the chart's x at the same
            // index. With rows at 10:00, 10:01 and 10:02, 10:00:30 gives the x of 10:01. Both
            // sizes bound the loop because the index is used in both arrays.
            for (qsizetype i = 0; i < m_run.rows.size() && i < chart.x.size(); ++i)
                if (m_run.rows.minuteMsecs(i) >= msecs)
                    return chart.x[i];
            // Reached when no row is that late, or when there are no rows.
            return chart.chartTimeOf(msecs);
        };
        // Half an hour in milliseconds on each side: an alarm from 10:00 to 10:10 is shown from
        // 9:30 to 10:40, and one with equal ends still gets a span an hour wide.
        constexpr double kAround = 30 * 60000;
        m_chartWidget->showSpan(chartTime(from) - kAround, chartTime(to) + kAround);
    });
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(tr("Alarms (Alarms > Limits to set them)"));
    title->setBuddy(m_alarmList);
    layout->addWidget(title);
    layout->addWidget(m_alarmList, 1);
    return pane;
}

// Replaces the store of the file opened before; destroying that one also ends its connection.
// m_path must be set already.
void ViewerWindow::openAcknowledgements()
{
    m_acknowledgements = std::make_unique<AcknowledgementStore>(m_path);
    auto settings = ViewerSettings::open();
    if (const QString problem = m_acknowledgements->takeOver(*settings); !problem.isEmpty())
        showProblem(tr("%1 The acknowledgements of this file stay in %2 meanwhile.")
                        .arg(problem, settings->fileName()));
    // Given in another window, the web page or on another computer: shown within a second.
    connect(m_acknowledgements.get(), &AcknowledgementStore::changed, this,
            [this] { m_alarms->acknowledged(acknowledgementsOfRun()); });
    // Watching starts after the connect, so that a change it reports finds the slot in place. The
    // slot asks for the run shown at that moment, so choosing another run needs no new connection.
    m_acknowledgements->watch();
}

Acknowledgements ViewerWindow::acknowledgementsOfRun() const
{
    // Before a store is open the answer is empty. A run is looked up by its number together with
    // its first stamp.
    return m_acknowledgements
               ? m_acknowledgements->forRun(m_run.summary.number, m_run.summary.firstStamp)
               : Acknowledgements();
}

// Call it once m_run and m_parser are those of the chosen run: a parser still held means the run
// can grow, which makes the alarms follow it.
void ViewerWindow::watchRun()
{
    auto settings = ViewerSettings::open();
    const AlarmSettings limits = AlarmSettings::stored(*settings, m_path, m_run.summary.testName);
    m_alarms->setRun(m_run, limits, m_parser != nullptr,
                     QFileInfo(m_path).lastModified().toMSecsSinceEpoch(), acknowledgementsOfRun());
    tellUnusedLimits(limits);
}

void ViewerWindow::tellUnusedLimits(const AlarmSettings &limits)
{
    const QString unused =
        AlarmSettings::unusedText(limits.unusedWithLimits(m_run.summary.channelsInUse()));
    // The number is filled in before the text, so a percent sign in the text is not taken for a
    // placeholder.
    if (!unused.isEmpty())
        statusBar()->showMessage(tr("Run %1: %2.").arg(m_run.summary.number).arg(unused));
}

void ViewerWindow::acknowledgeAlarms()
{
    QVector<qsizetype> chosen = m_alarmList->selectedAlarms();
    // No selection stands for the whole list.
    if (chosen.isEmpty())
        for (qsizetype i = 0; i < m_alarms->alarms().size(); ++i)
            chosen << i;
    // `done` holds indexes into alarms(), the same numbering as `chosen`, for the alarms newly
    // acknowledged by this call.
    const QVector<qsizetype> done = m_alarms->acknowledge(
        chosen, QDateTime::currentMSecsSinceEpoch(), Acknowledgements::login());
    if (done.isEmpty()) {
        statusBar()->showMessage(m_alarms->alarms().isEmpty()
                                     ? tr("No alarm to acknowledge: the run has none.")
                                     : tr("No alarm to acknowledge: each one is acknowledged "
                                          "already."));
        return;
    }
    for (qsizetype i : done) {
        const AcknowledgementStore::Result kept =
            m_acknowledgements->add(m_alarms->alarms()[i], m_run.summary.number,
                                    m_run.summary.firstStamp, QStringLiteral("viewer"));
        // The first failure ends the storing. If the third of five fails, two are stored, yet all
        // five stay acknowledged in m_alarms and the closing message counts five.
        if (!kept.ok) {
            showProblem(tr("%1 They are shown until the viewer is closed.").arg(kept.error));
            break;
        }
    }
    statusBar()->showMessage(tr("%n alarm(s) acknowledged.", nullptr, int(done.size())));
}

void ViewerWindow::editLimits()
{
    // Number 0 means that no run is shown.
    if (m_run.summary.number == 0)
        return;
    LimitsDialog dialog(m_alarms->settings(), m_run.summary, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto settings = ViewerSettings::open();
    dialog.settings().store(*settings, m_path, m_run.summary.testName);
    // QSettings writes lazily; without the sync, status() could not yet tell of a failed write.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        showProblem(tr("Cannot keep the limits in %1: the folder is not writable. They apply "
                       "until the viewer is closed; save them to a limits file to keep them.")
                        .arg(settings->fileName()));
    // The limits come from the dialog and not from the settings file, so they apply even when
    // storing them failed. following() is passed back to keep the run's state as it was.
    m_alarms->setRun(m_run, dialog.settings(), m_alarms->following(),
                     QFileInfo(m_path).lastModified().toMSecsSinceEpoch(), acknowledgementsOfRun());
}

// Brings every view in line with m_alarms. The marks are placed by the chart's own data, so the
// chart has to hold the run's data by then.
void ViewerWindow::showAlarms()
{
    m_alarmList->showAlarms(m_alarms->alarms(), m_run, m_alarms->following());
    m_alarmStatus->showWorst(m_alarms->alarms(), m_run, m_alarms->following());
    m_chartWidget->setAlarms(ChartAlarms::of(m_alarms->settings().channels, m_alarms->alarms(),
                                             m_chartWidget->chart(), m_alarms->following()));
    updateTitle();
    describeChart();
}

// Empty for a run that is not followed, even if its last alarms never ended.
QStringList ViewerWindow::activeAlarms() const
{
    QStringList active;
    if (m_alarms && m_alarms->following())
        for (const Alarm &a : m_alarms->alarms())
            if (a.active())
                active << AlarmText::summary(a, m_run);
    return active;
}

void ViewerWindow::updateTitle()
{
    const int active = m_alarms ? m_alarms->activeCount() : 0;
    // The count is put before m_title, which itself stays unchanged, so repeated calls never pile
    // up counts.
    setWindowTitle(active == 0 ? m_title : tr("(%n active alarm(s)) ", nullptr, active) + m_title);
}

// Runs for an alarm's start as well as its end; ongoing() chooses the wording.
void ViewerWindow::tellAlarm(const Alarm &alarm, const RunData &run)
{
    const QString what = alarm.channelText() + ' ' + alarm.what();
    const QString summary = alarm.ongoing() ? tr("Alarm: %1").arg(what) : tr("Ended: %1").arg(what);
    // The test name and path go in with one arg() call, so a "%4" within the test name is not
    // replaced by the path.
    const QString body = tr("%1\nRun %2 \"%3\" in %4")
                             .arg(AlarmText::summary(alarm, run))
                             .arg(run.summary.number)
                             .arg(LogLines::isolated(run.summary.testName), m_path);
    m_notifier->notify(summary, body, alarm.level == Alarm::Level::Critical,
                       m_alarms->settings().sound);
    // The worst alarm active stays in the status bar's own place; the one that just
    // ended is a message beside it.
    if (!alarm.ongoing())
        statusBar()->showMessage(tr("Ended: %1").arg(AlarmText::summary(alarm, run)));
}
