// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "chart/AlarmOverlay.h"
#include "alarm/Alarm.h"
#include "viewlog/ChartData.h"
#include "viewlog/CsvExport.h"
#include "viewlog/RunParser.h"
#include "workbook/XlsxExport.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// One export of a run from the window, on a thread of its own: a workbook, a CSV or an
// image. It holds its own copies of the run's columns, which share their storage with the
// window's (nothing is copied; rows the window appends meanwhile go to a copy of its own),
// so the chart keeps reading them while the file is written. The file is written beside
// its name and renamed over it when complete: a cancelled or failed export leaves what the
// name held before, and no temporary file.
class ExportJob : public QObject {
    Q_OBJECT
public:
    enum class Kind { Workbook, Csv, Image };
    struct Outcome {
        bool ok = false;
        bool cancelled = false;
        QString error;      // the reason, for "Cannot write OUT: ..."
        QStringList sheets; // a workbook's sheets of rows
    };

    static std::unique_ptr<ExportJob> workbook(const QString &path, const RunData &run,
                                               const XlsxExport::Source &source,
                                               const std::optional<QVector<Alarm>> &alarms);
    static std::unique_ptr<ExportJob> csv(const QString &path, const RunData &run,
                                          const CsvStyle &style);
    struct Image {
        ChartData chart;
        double x0 = 0;
        double x1 = 0;
        QSize size;
        RunSummary run;
        ChartAlarms alarms;
    };
    static std::unique_ptr<ExportJob> image(const QString &path, const Image &image);
    // Cancels a job still running and waits for its thread, which stops within a block.
    ~ExportJob() override;

    void start();
    // Asks the job to stop; finished() follows, with the outcome cancelled (or done, when
    // the file was complete already).
    void cancel();
    bool cancelling() const { return m_cancel.load(); }
    bool running() const { return m_started && !m_finished; }
    Kind kind() const { return m_kind; }
    const QString &path() const { return m_path; }
    int runNumber() const { return m_runNumber; }
    qsizetype rowsDone() const { return m_rowsDone.load(); }
    qsizetype rowsTotal() const { return m_rowsTotal; }
    // Valid once finished() was emitted.
    const Outcome &outcome() const { return m_outcome; }

    // The file of a CSV, whole or not at all: the rows written to a temporary file beside
    // it, renamed over it when complete; `progress` as writeRunAsCsv() takes it.
    static Outcome writeCsvFile(const QString &path, const RunData &run, const CsvStyle &style,
                                const RowProgress &progress = {});

signals:
    void finished();

private:
    using Work = std::function<Outcome(const RowProgress &progress)>;
    ExportJob(Kind kind, const QString &path, const RunSummary &run, qsizetype rows, Work work);
    void workDone();

    Kind m_kind;
    QString m_path;
    int m_runNumber = 0;
    qsizetype m_rowsTotal = 0;
    Work m_work;
    std::thread m_thread;
    bool m_started = false;
    bool m_finished = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<qsizetype> m_rowsDone{0};
    Outcome m_outcome; // written by the job's thread before it ends, read once it is joined
};
