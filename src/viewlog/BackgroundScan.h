// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/ChartData.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

// Reads a log file on a thread of its own, so that a window stays responsive on a file of
// any size: finds its runs, then reads the last run, the one shown first, and makes its
// chart. Progress and the end are signalled on the thread that made the object.
class BackgroundScan : public QObject {
    Q_OBJECT
public:
    explicit BackgroundScan(QString path, QObject *parent = nullptr);
    // Stops the work at its next piece and waits for it.
    ~BackgroundScan() override;

    struct Outcome {
        LogInput::Readable input; // what was read: the file, or a pipe's copy
        LogScanner scanner;       // ready to take the lines appended later
        LogScanner::Result scan;
        QString error;   // why the file could not be read; empty when it was
        RunData lastRun; // the last run's rows, when the file holds a run that could be read
        ChartData lastChart;
    };
    // Valid once finished() came.
    const Outcome &outcome() const { return m_outcome; }
    Outcome takeOutcome() { return std::move(m_outcome); }

signals:
    void progress(qint64 done, qint64 total);
    void finished();

private:
    void work(const QString &path);

    Outcome m_outcome;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};
