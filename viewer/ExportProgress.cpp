// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ExportProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// The job sends no signal for its progress: a timer reads its atomic row count at this interval,
// between follow() and tell(). tell() then shows the outcome and starts the second timer, which
// empties the text.
constexpr std::chrono::milliseconds kPollInterval(200);
constexpr std::chrono::milliseconds kOutcomeShown(15000);

QString rowsText(qsizetype rows)
{
    // Grouped by thousands with commas, as the window's other figures are written.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qint64(rows));
}

} // namespace

ExportProgress::ExportProgress(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("exportProgress"));
    // The label's name is its text, so that it is read as it changes.
    m_text->setAccessibleDescription(QStringLiteral("Export progress"));
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setMaximumWidth(120);
    m_bar->setAccessibleName(QStringLiteral("Export progress"));
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAccessibleDescription(
        QStringLiteral("Stops the export; nothing is written (Esc)"));
    m_cancel->setToolTip(tr("Stop the export: nothing is written, and what the file held "
                            "stays (Esc)"));
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel);
    // As tall with its button as without: the status bar, and the chart above it, keep
    // their size when an export starts and ends.
    setMinimumHeight(std::max(m_cancel->sizeHint().height(), m_bar->sizeHint().height()));
    // Nothing is being exported yet; follow() shows them and tell() hides them again.
    m_bar->hide();
    m_cancel->hide();
    // The click is only passed on: this widget does not cancel the job itself.
    connect(m_cancel, &QPushButton::clicked, this, &ExportProgress::cancelRequested);
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, &ExportProgress::update);
    m_clear.setSingleShot(true);
    m_clear.setInterval(kOutcomeShown);
    connect(&m_clear, &QTimer::timeout, m_text, &QLabel::clear);
}

// The job stays the caller's; the QPointer turns null if it is deleted while followed.
void ExportProgress::follow(ExportJob *job)
{
    m_job = job;
    // The timer of an earlier outcome may still be running and would blank the new job's text.
    m_clear.stop();
    m_cancel->show();
    // An image job has a row total of 0, so a bar would stand at 0 % throughout.
    m_bar->setVisible(job->kind() != ExportJob::Kind::Image);
    // Shows the first line at once instead of after the first poll.
    update();
    m_poll.start();
}

void ExportProgress::tell(const QString &text)
{
    m_job = nullptr;
    m_poll.stop();
    m_cancel->hide();
    m_bar->hide();
    m_text->setText(text);
    // Starting a running timer restarts it, so a second message gets its full time too.
    m_clear.start();
}

QString ExportProgress::text() const
{
    return m_text->text();
}

// Hides QWidget::update(): a plain update() in this class refreshes the text and bar and does not
// ask for a repaint.
void ExportProgress::update()
{
    if (!m_job) {
        m_poll.stop();
        return;
    }
    m_text->setText(progressText(*m_job));
    m_bar->setValue(percent(*m_job));
}

QString ExportProgress::what(const ExportJob &job)
{
    switch (job.kind()) {
    case ExportJob::Kind::Workbook:
        return tr("Writing run %1 as a workbook").arg(job.runNumber());
    case ExportJob::Kind::Csv:
        return tr("Writing run %1 as CSV").arg(job.runNumber());
    case ExportJob::Kind::Image:
        break;
    }
    return tr("Saving the chart of run %1 as an image").arg(job.runNumber());
}

int ExportProgress::percent(const ExportJob &job)
{
    // Multiplied before dividing, as whole numbers would otherwise give 0 until the end. The
    // result is rounded down: 999 of 1,000 rows is 99, so 100 means that every row is counted. A
    // total of 0 gives 0.
    return job.rowsTotal() > 0 ? int(job.rowsDone() * 100 / job.rowsTotal()) : 0;
}

QString ExportProgress::progressText(const ExportJob &job)
{
    // Tested first, so that the cancel shows whatever the kind and count. The path is filled in
    // last, so a \"%1\" in a file name stays as it is.
    if (job.cancelling())
        return tr("Cancelling the export of run %1: nothing is written to %2...")
            .arg(job.runNumber())
            .arg(job.path());
    if (job.kind() == ExportJob::Kind::Image)
        return what(job) + QStringLiteral("...");
    // A workbook's job goes on after its last row is counted; without this case the line would
    // stand at 100 % with no reason given.
    if (job.rowsTotal() > 0 && job.rowsDone() >= job.rowsTotal()
        && job.kind() == ExportJob::Kind::Workbook)
        return tr("%1: packing the file (%2 rows written)")
            .arg(what(job), rowsText(job.rowsTotal()));
    return tr("%1: %2 % (%3 of %4 rows)")
        .arg(what(job))
        .arg(percent(job))
        .arg(rowsText(job.rowsDone()), rowsText(job.rowsTotal()));
}
