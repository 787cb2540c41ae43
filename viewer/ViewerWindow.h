// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "ExportJob.h"
#include "alarm/Acknowledgements.h"
#include "alarm/Alarm.h"
#include "viewlog/BackgroundRunRead.h"
#include "viewlog/ChartData.h"
#include "viewlog/CsvExport.h"
#include "viewlog/FollowedLog.h"
#include "viewlog/LogInput.h"
#include "viewlog/RunParser.h"

#include <QMainWindow>

#include <memory>

struct AlarmSettings;
class AlarmList;
class AcknowledgementStore;
class AlarmNotifier;
class AlarmStatus;
class BackgroundScan;
class ExportProgress;
class QShortcut;
class ChartWidget;
class RunAlarms;
class QLabel;
class QTreeWidget;

// The viewer's window: the runs of one log file above the chart of the chosen run. The
// file is only ever read; a run still being logged is followed as rows arrive.
class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget *parent = nullptr);
    ~ViewerWindow() override;

    // Reads the file on a thread of its own; fileRead() tells when its runs are listed.
    void openFile(const QString &path);
    void chooseRun(int number);
    const QString &path() const { return m_path; }
    const ChartWidget *chartWidget() const { return m_chartWidget; }
    RunAlarms *runAlarms() const { return m_alarms; }
    // Writes the run shown as CSV on this thread, as the export does; on a failure, `error`
    // says why.
    bool writeCsv(const QString &path, const CsvStyle &style, QString *error) const;

    // The exports of the File menu once their file is chosen: each writes on a thread of its
    // own, with its progress and a Cancel in the status bar, and exportFinished() when it
    // ends. One at a time: while one runs, another is refused with a message naming it
    // (false), and so is one without a run shown.
    bool exportWorkbookTo(const QString &path);
    bool exportCsvTo(const QString &path, const CsvStyle &style);
    bool saveImageTo(const QString &path);
    // Stops the export running: nothing is written, and what its file held stays.
    void cancelExport();
    const ExportJob *exportJob() const { return m_export.get(); }
    const ExportProgress *exportProgress() const { return m_exportProgress; }

signals:
    void fileRead();
    void exportFinished(const ExportJob::Outcome &outcome);

protected:
    // An export still running is stopped on a close, when the user agrees.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void openDialog();
    void exportCsv();
    void exportWorkbook();
    void saveImage();
    void linesAppended(const QByteArray &lines);

private:
    void showAppendedRows(const QByteArray &lines);
    XlsxExport::Source workbookSource() const;
    bool startExport(std::unique_ptr<ExportJob> job);
    bool refuseSecondExport();
    void exportEnded();
    void scanFinished();
    void showScanProgress(qint64 done, qint64 total);
    void showReadRun(BackgroundRunRead::Outcome outcome);
    void showRun(RunData run, const ChartData &chart);
    void showRunCount();
    void fillRunList(RunData lastRun = RunData(), const ChartData &lastChart = ChartData());
    void updateRunItem(const RunSummary &run);
    void fitRunListColumns(int fromRow);
    static constexpr int kWidestColumnChars = 48;
    void showProblem(const QString &text);
    void showRunNote();
    void describeChart();
    void updateTitle();
    // Alarms: the chosen run's limits, their list, marks and notifications.
    QWidget *setUpAlarms(QMenu *menu); // returns the alarm list's pane
    void watchRun(); // judges the chosen run with its file's and test name's settings
    void editLimits();
    // Alarms > Acknowledge: the alarms selected in the list, or all of them.
    void acknowledgeAlarms();
    // The file's acknowledgement store, and what it holds for the run shown.
    void openAcknowledgements();
    Acknowledgements acknowledgementsOfRun() const;
    void tellUnusedLimits(const AlarmSettings &limits);
    void showAlarms();
    void tellAlarm(const Alarm &alarm, const RunData &run);
    QStringList activeAlarms() const; // of a followed run, in words

    QString m_path;
    LogInput::Readable m_input; // what is read: the file, or a pipe's copy
    std::unique_ptr<BackgroundScan> m_scan;
    std::unique_ptr<BackgroundRunRead> m_runRead; // the chosen run, while a big one is read
    std::unique_ptr<FollowedLog> m_log;           // the file's runs, followed while it may grow
    std::unique_ptr<RunParser> m_parser; // the chosen run, while it can still grow
    RunData m_run;
    QTreeWidget *m_runList = nullptr;
    ChartWidget *m_chartWidget = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_readout = nullptr;
    QString m_title; // the window's title without the alarm count
    RunAlarms *m_alarms = nullptr;
    AlarmList *m_alarmList = nullptr;
    AlarmNotifier *m_notifier = nullptr;
    std::unique_ptr<AcknowledgementStore> m_acknowledgements;
    AlarmStatus *m_alarmStatus = nullptr; // the worst active alarm, in the status bar
    std::unique_ptr<ExportJob> m_export; // the export running, one at a time
    ExportProgress *m_exportProgress = nullptr;
    QShortcut *m_cancelExport = nullptr; // Esc, while an export runs
};
