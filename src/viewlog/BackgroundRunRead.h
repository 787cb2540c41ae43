// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/ChartData.h"
#include "viewlog/RunParser.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// Reads one run chosen from the list and makes its chart on a thread of its own, so that
// the window answers while a big run is read. The end is signalled on the thread that made
// the object.
class BackgroundRunRead : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        RunData run; // its summary is the run as it stood when the read began
        ChartData chart;
        QString error; // why the run could not be read; empty when it was
    };
    // A run of at most this many bytes is read in a few milliseconds: the window reads it
    // at once, and shows it without a pause.
    static constexpr qint64 kReadAtOnceBytes = qint64(4) << 20;
    static Outcome read(const QString &path, const RunSummary &summary,
                        const std::function<bool()> &cancelled = {});

    BackgroundRunRead(QString path, RunSummary summary, QObject *parent = nullptr);
    // Stops the read at its next line and waits for it.
    ~BackgroundRunRead() override;

    // Valid once finished() came.
    Outcome takeOutcome() { return std::move(m_outcome); }

signals:
    void finished();

private:
    Outcome m_outcome;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};
