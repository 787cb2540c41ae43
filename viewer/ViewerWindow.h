// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Acknowledgements.h"
#include "alarm/Alarm.h"
#include "viewlog/BackgroundRunRead.h"
#include "viewlog/ChartData.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"

#include <QMainWindow>

#include <memory>

struct AlarmSettings;
class AlarmList;
class AcknowledgementStore;
class AlarmNotifier;
class BackgroundScan;
class ChartWidget;
class RunAlarms;
class LogFollower;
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
    // Writes the run shown, with its alarms when limits apply, as a workbook.
    bool writeWorkbook(const QString &path, QString *error) const;
    // Writes the run shown as CSV, as the export does; on a failure, `error` says why.
    bool writeCsv(const QString &path, const CsvStyle &style, QString *error) const;

signals:
    void fileRead();

private slots:
    void openDialog();
    void exportCsv();
    void exportWorkbook();
    void saveImage();
    void linesAppended(const QByteArray &lines);

private:
    void showAppendedRows(const QByteArray &lines);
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
    LogScanner m_scanner;
    std::unique_ptr<LogFollower> m_follower;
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
};
