// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "ExportJob.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The status bar's part for an export: what is written and how far ("Writing run 3 as a
// workbook: 41 % (1,290,000 of 3,150,000 rows)") and a Cancel button while it runs, then
// what became of it for a while. It reads the job's count a few times a second, so a fast
// export costs the window no more than a slow one.
class ExportProgress : public QWidget {
    Q_OBJECT
public:
    explicit ExportProgress(QWidget *parent = nullptr);

    // Shows the job's progress until it ends.
    void follow(ExportJob *job);
    // Shows what became of an export, for a while.
    void tell(const QString &text);
    QString text() const;

    // "Writing run 3 as a workbook" and so on: what a job writes, for messages.
    static QString what(const ExportJob &job);
    // The line shown for a job: what it writes and how far.
    static QString progressText(const ExportJob &job);
    // "41 %" for the window's messages.
    static int percent(const ExportJob &job);

signals:
    void cancelRequested();

private:
    void update();

    QLabel *m_text = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    QPointer<ExportJob> m_job;
    QTimer m_poll;
    QTimer m_clear;
};
