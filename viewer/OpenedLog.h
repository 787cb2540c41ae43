// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/LogInput.h"
#include "viewlog/LogScanner.h"

#include <QString>

// A log file named on the command line, read once to its runs: a regular file in place,
// or all that a pipe gave. Every mode opens its file and picks its run here, and says
// the same of the same file.
struct OpenedLog {
    QString path; // as given, for the messages
    LogInput::Readable input;
    LogScanner::Result scan;
    QString error; // why the file cannot be read as a log file

    static OpenedLog open(const QString &path);
    // Run `number` (digits, 1 or more), or the file's last run when `number` is empty; null
    // when there is none, and `problem` says why.
    const RunSummary *pick(const QString &number, QString *problem) const;
};
