// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AcknowledgementStore.h"
#include "alarm/AlarmSettings.h"
#include "alarm/RunAlarms.h"
#include "viewlog/BackgroundRunRead.h"
#include "viewlog/ChartData.h"
#include "viewlog/FollowedLog.h"
#include "viewlog/RunParser.h"
#include "web/WebSettings.h"

#include <QObject>
#include <QTimer>

#include <memory>

// One data file as the pages show it: its runs, followed as the logger appends, and the
// run a page asked for with its chart and alarms. The last run is kept while it grows;
// one other run is kept for the pages that look at it.
class ServedLog : public QObject {
    Q_OBJECT
public:
    struct Run {
        RunData data;
        ChartData chart;
        RunAlarms alarms;
        bool following = false;
    };

    explicit ServedLog(WebSettings::File file, QObject *parent = nullptr);
    ~ServedLog() override;

    // Reads the file's runs and starts following it.
    void open();
    const WebSettings::File &file() const { return m_file; }
    const QList<RunSummary> &runs() const { return m_runs; }
    const AlarmSettings &limits() const { return m_limits; }
    // Why the file cannot be shown now, empty when it can.
    QString problem() const { return m_problem; }
    // When its last line reached the file, milliseconds since the epoch.
    qint64 lastAppendMsecs() const { return m_lastAppend; }

    // The run numbered `number`, read when it is not kept; null with the reason. A long run
    // is read on a thread of its own, so that the other pages are answered meanwhile: null
    // then too, with reading() true until runRead() is told.
    Run *run(int number, QString *error);
    bool reading(int number) const { return m_read && m_readNumber == number; }
    Run *lastRun() { return m_last.get(); }
    // The last run grows no more rows in time (its stale-run alarm is active).
    bool stale() const;

    // Acknowledges the alarm of that key in run `number` in the name of `user`.
    bool acknowledge(int number, const QString &alarmKey, const QString &user, QString *error);
    // Takes the acknowledgements other programs made meanwhile.
    void takeAcknowledgements();
    const AcknowledgementStore &acknowledgements() const { return m_store; }

signals:
    // Rows from firstNew on were appended to run `run`, or a new run began.
    void rowsAppended(int run, qsizetype firstNew);
    void alarmsChanged(int run);
    // Run `number`, read on its thread, is kept now, or its reason is (run() tells it).
    void runRead(int number);

private:
    void linesAppended(const QByteArray &lines);
    std::unique_ptr<Run> readRun(const RunSummary &summary, bool following, QString *error);
    std::unique_ptr<Run> keptRun(RunData data, ChartData chart, bool following);
    void runReadOffTheLoop();
    void readAgain(const QString &why);

    WebSettings::File m_file;
    AcknowledgementStore m_store;
    AlarmSettings m_limits;
    QList<RunSummary> m_runs;
    QString m_problem;
    qint64 m_lastAppend = 0;
    std::unique_ptr<FollowedLog> m_log;
    std::unique_ptr<RunParser> m_parser; // of the last run while it may grow
    std::unique_ptr<Run> m_last;
    std::unique_ptr<Run> m_other;
    std::unique_ptr<BackgroundRunRead> m_read; // of another run than the last
    int m_readNumber = 0;
    int m_failedNumber = 0; // the read of this run failed, for `m_failure`
    QString m_failure;
};
