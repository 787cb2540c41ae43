// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/BackgroundScan.h"

#include "viewlog/BackgroundRunRead.h"

#include <QMetaObject>
#include <QTemporaryFile>

BackgroundScan::BackgroundScan(QString path, QObject *parent)
    : QObject(parent)
{
    m_thread = std::thread([this, path = std::move(path)] { work(path); });
}

BackgroundScan::~BackgroundScan()
{
    m_cancel = true;
    m_thread.join();
}

void BackgroundScan::work(const QString &path)
{
    const auto cancelled = [this] { return m_cancel.load(); };
    Outcome &out = m_outcome;
    out.input = LogInput::open(path, cancelled);
    if (out.input.copy)
        out.input.copy->moveToThread(thread()); // it lives on with the window

    if (out.input.path.isEmpty()) {
        out.error = out.input.error;
    } else {
        // About a hundred progress reports over the file, not one per piece.
        qint64 reported = -1;
        out.scan = LogScanner::scanFile(
            out.input.path,
            [&](qint64 done, qint64 total) {
                const qint64 percent = total > 0 ? done * 100 / total : 0;
                if (percent != reported) {
                    reported = percent;
                    QMetaObject::invokeMethod(
                        this, [this, done, total] { emit progress(done, total); },
                        Qt::QueuedConnection);
                }
                return !cancelled();
            },
            &out.scanner);
        out.error = out.scan.error;
        if (out.error.isEmpty() && !out.scan.runs.isEmpty() && !cancelled()) {
            BackgroundRunRead::Outcome last =
                BackgroundRunRead::read(out.input.path, out.scan.runs.last(), cancelled);
            // A run that could not be read is left to the window, which reads it again
            // and says why when it cannot.
            if (last.error.isEmpty()) {
                out.lastRun = std::move(last.run);
                out.lastChart = std::move(last.chart);
            }
        }
    }
    if (!cancelled())
        QMetaObject::invokeMethod(
            this, [this] { emit finished(); }, Qt::QueuedConnection);
}
