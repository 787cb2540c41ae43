// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "OpenedLog.h"

#include "ReadPermission.h"
#include "viewlog/LogLines.h"

// Opens a log path once and hands out the runs found in it. open() resolves the path to a readable
// input, scans that input and stops at the first failure with the reason in error; a file without
// runs can get an error too. pick() then turns a typed run number into a pointer into scan.runs,
// which is good only while this object lives and its list stays unchanged.
OpenedLog OpenedLog::open(const QString &path)
{
    OpenedLog opened;
    opened.path = path;
    opened.input = LogInput::open(path);
    if (opened.input.path.isEmpty()) {
        opened.error =
            cannotReadText(path, opened.input.error,
                           QStringLiteral("Give the path of a tc8018 data file or backup file."));
        return opened;
    }
    // What is scanned is the input's own path; the messages keep to the path as given.
    opened.scan = LogScanner::scanFile(opened.input.path);
    if (!opened.scan.error.isEmpty()) {
        opened.error = cannotReadText(path, opened.scan.error,
                                      QStringLiteral("Check that you may read the file and "
                                                     "that its disk answers, then try again."));
        return opened;
    }
    // A file of no runs at all may not be a log file: say what it looks like instead.
    if (opened.scan.runs.isEmpty())
        if (const QString reason = LogLines::notALogFileReason(opened.input.path);
            !reason.isEmpty())
            opened.error = QStringLiteral("%1 holds no runs: %2.").arg(path, reason);
    return opened;
}

const RunSummary *OpenedLog::pick(const QString &number, QString *problem) const
{
    const auto count = scan.runs.size();
    if (number.isEmpty()) {
        if (count == 0)
            *problem = QStringLiteral("%1 holds no runs").arg(path);
        return count == 0 ? nullptr : &scan.runs.last();
    }
    bool ok = false;
    // ok turns false for text that is no number or too big for an int; with 3 runs, "abc", "0" and
    // "4" are all refused.
    const int n = number.toInt(&ok);
    if (!ok || n < 1 || n > count) {
        *problem = count == 0
                       ? QStringLiteral("no run %1 in %2: it holds no runs").arg(number, path)
                       : QStringLiteral("no run %1 in %2: it holds runs 1 to %3")
                             .arg(number, path)
                             .arg(count);
        return nullptr;
    }
    // Numbers start at 1 and the list at 0: run 3 is runs[2].
    return &scan.runs[n - 1];
}
