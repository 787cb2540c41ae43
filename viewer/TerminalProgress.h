// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/RowProgress.h"

#include <QElapsedTimer>
#include <QString>

// The command line's progress on long work, on standard error when it is a terminal: one
// line, rewritten in place a few times a second and cleared at the end,
//   tc8018-view: writing run 3 as a workbook: 41 % (1,290,000 of 3,150,000 rows), 19 s
//   left, 98,000 rows/s
// Through a pipe or into a file it writes nothing, so that scripts see what they always saw;
// nor while the output itself goes to the terminal, which the line would break.
class TerminalProgress {
public:
    // `outputOnStandardOutput`: the work writes its output to standard output as it goes.
    explicit TerminalProgress(bool outputOnStandardOutput = false);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress &) = delete;
    TerminalProgress &operator=(const TerminalProgress &) = delete;

    // Begins a step of the work, "reading run 3", over `rows` rows (0: not counted).
    void step(const QString &what, qsizetype rows);
    // The rows of the step done so far; always goes on (true).
    bool rowsDone(qsizetype rows);
    // rowsDone() as a RowProgress; valid while this lives.
    RowProgress counter();
    // Clears the line, before a message or at the end.
    void clear();

    // The line for a step, as shown on a terminal of `columns`: what, percentage, rows, time
    // left and rate, as much as fits.
    static QString line(const QString &what, qsizetype done, qsizetype total, double seconds,
                        int columns);

private:
    void show(const QString &text);

    bool m_on = false;
    QString m_what;
    qsizetype m_total = 0;
    QElapsedTimer m_begun;   // the whole work's, for the rewrites
    QElapsedTimer m_stepped; // this step's, for its rate
    qint64 m_shownAt = -1;   // m_begun's milliseconds when the line was last written
    int m_shownWidth = 0;
};
