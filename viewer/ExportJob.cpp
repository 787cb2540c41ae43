// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ExportJob.h"

#include "chart/ImageExport.h"
#include "platform/OutputTarget.h"

#include <QMetaObject>
#include <QFile>
#include <QSaveFile>

// Runs one export on a thread of its own and reports the end on the thread the job lives in. Each
// factory packs copies of its inputs into a callable, which start() runs with a progress function
// that stores the row count and returns false once a cancel is asked for. The result goes into
// m_outcome, then a queued workDone() joins the thread and emits finished(). The count and the
// cancel flag are atomic because both threads use them while the work runs.
ExportJob::ExportJob(Kind kind, const QString &path, const RunSummary &run, qsizetype rows,
                     Work work)
    : m_kind(kind)
    , m_path(path)
    , m_runNumber(run.number)
    , m_rowsTotal(rows)
    , m_work(std::move(work))
{}

std::unique_ptr<ExportJob> ExportJob::workbook(const QString &path, const RunData &run,
                                               const XlsxExport::Source &source,
                                               const std::optional<QVector<Alarm>> &alarms)
{
    Work work = [path, run, source, alarms](const RowProgress &progress) {
        // The caller's alarms pointer may be stale by the time the thread runs, so it is replaced
        // by one into this callable's own copy; an empty list still gives a pointer, no list gives
        // null.
        XlsxExport::Source own = source;
        own.alarms = alarms ? &*alarms : nullptr;
        own.progress = progress;
        const XlsxExport::Result result = XlsxExport::write(path, run, own);
        Outcome outcome;
        outcome.ok = result.ok;
        outcome.cancelled = result.cancelled;
        outcome.error = result.error;
        outcome.sheets = result.sheets;
        return outcome;
    };
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<ExportJob>(
        new ExportJob(Kind::Workbook, path, run.summary, run.rows.size(), std::move(work)));
}

std::unique_ptr<ExportJob> ExportJob::csv(const QString &path, const RunData &run,
                                          const CsvStyle &style)
{
    Work work = [path, run, style](const RowProgress &progress) {
        return writeCsvFile(path, run, style, progress);
    };
    return std::unique_ptr<ExportJob>(
        new ExportJob(Kind::Csv, path, run.summary, run.rows.size(), std::move(work)));
}

std::unique_ptr<ExportJob> ExportJob::image(const QString &path, const Image &image)
{
    // Drawn in one go from the chart's blocks, which cost the image's width: the rows are
    // not counted, and Cancel stops it before the file is written.
    Work work = [path, image](const RowProgress &progress) {
        Outcome outcome;
        outcome.ok =
            saveChartImage(path, image.chart, image.x0, image.x1, image.size, image.run,
                           &outcome.error, &image.alarms, [&progress] { return !progress(0); });
        // A false result does not say why, so the cancel flag is read again through progress() to
        // tell a cancel from a failure.
        outcome.cancelled = !outcome.ok && !progress(0);
        return outcome;
    };
    return std::unique_ptr<ExportJob>(
        new ExportJob(Kind::Image, path, image.run, 0, std::move(work)));
}

ExportJob::~ExportJob()
{
    // The flag goes first, or the join would wait for the whole export. The thread uses this
    // object's members, and destroying a std::thread that is still joinable ends the program.
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ExportJob::start()
{
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] {
        m_outcome = m_work([this](qsizetype done) {
            m_rowsDone = done;
            return !m_cancel.load();
        });
        // Told on the window's thread; dropped with the job when it goes first.
        QMetaObject::invokeMethod(this, &ExportJob::workDone, Qt::QueuedConnection);
    });
}

void ExportJob::cancel()
{
    m_cancel = true;
}

void ExportJob::workDone()
{
    // The wait is short, as posting this call was the thread's last step; after the join m_outcome
    // can be read without a lock.
    m_thread.join();
    m_finished = true;
    emit finished();
}

ExportJob::Outcome ExportJob::writeCsvFile(const QString &path, const RunData &run,
                                           const CsvStyle &style, const RowProgress &progress)
{
    Outcome outcome;
    const OutputTarget target = OutputTarget::of(path);
    QSaveFile whole(target.path);
    QFile into(target.path); // a device or a pipe, written into as it goes
    QFileDevice &file = target.special ? static_cast<QFileDevice &>(into) : whole;
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    bool stopped = false;
    // Remembers that the stop came from `progress`, since writeRunAsCsv() returns false for a
    // failed write too. An empty `progress` never stops the export.
    const RowProgress counted = [&](qsizetype done) {
        stopped = progress && !progress(done);
        return !stopped;
    };
    const bool written = writeRunAsCsv(
        run, style, [&file](const QByteArray &block) { return file.write(block) == block.size(); },
        counted);
    if (!written) {
        // Nothing replaces the file: the temporary goes with `whole`.
        outcome.cancelled = stopped;
        outcome.error = stopped ? QStringLiteral("cancelled") : file.errorString();
        if (!target.special)
            whole.cancelWriting();
        return outcome;
    }
    // Only commit() puts the rows under the file's name; a special target already has them and is
    // just flushed. Either can still fail here, after every write succeeded.
    if (target.special ? !into.flush() : !whole.commit()) {
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
