// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/BackgroundRunRead.h"

#include <QMetaObject>

// Parses one run and then makes its chart, on the caller's thread through read() or on a worker
// that the constructor starts. The worker fills m_outcome before it queues finished(), so the
// receiver finds the result complete.
BackgroundRunRead::Outcome BackgroundRunRead::read(const QString &path, const RunSummary &summary,
                                                   const std::function<bool()> &cancelled)
{
    Outcome out;
    out.run = RunParser::readRun(path, summary, &out.error, cancelled);
    // After an error or a cancel the chart stays as default-made.
    if (out.error.isEmpty() && !(cancelled && cancelled()))
        out.chart = ChartData::forRun(out.run);
    return out;
}

BackgroundRunRead::BackgroundRunRead(QString path, RunSummary summary, QObject *parent)
    : QObject(parent)
{
    m_thread = std::thread([this, path = std::move(path), summary = std::move(summary)] {
        const auto cancelled = [this] { return m_cancel.load(); };
        m_outcome = read(path, summary, cancelled);
        if (!cancelled())
            QMetaObject::invokeMethod(
                this, [this] { emit finished(); }, Qt::QueuedConnection);
    });
}

BackgroundRunRead::~BackgroundRunRead()
{
    // Set before the join, which would otherwise wait for the whole read.
    m_cancel = true;
    m_thread.join();
}
