// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"
#include "platform/Result.h"
#include "viewlog/RowProgress.h"
#include "viewlog/RunParser.h"

#include <QString>
#include <QStringList>
#include <QVector>

// A run as a workbook of typed cells, which every spreadsheet opens the same way whatever
// its language: the sheet "Run N" with a header row and one row per logged row (the time a
// date-time cell, each reading a number, an empty cell for a gap, the written text where a
// reading is not a number), continued on "Run N (2)" and on past the rows a sheet holds; the
// sheet "Alarms" when alarms were judged; and the sheet "About", which has the run's title
// (also the workbook's) and which rows each sheet holds. Written in the library's
// constant-memory mode to a temporary file beside the output, which replaces the output only
// once it is complete. A workbook may be written on any thread, while others read the same run.
namespace XlsxExport {

struct Source {
    QString file;           // the data file, as the user named it
    QString fileIdentity;   // what identifies it on its disk, empty when unknown
    const QVector<Alarm> *alarms = nullptr; // the run's alarms, when limits apply
    QString program;        // "tc8018-view 1.0.0"
    // Told the rows written; false stops the workbook, and nothing is written.
    RowProgress progress;
};

// error: what failed, for "cannot write OUT: ...".
struct [[nodiscard]] Result : ::Result {
    bool cancelled = false; // stopped by the progress: nothing was written
    QStringList sheets;     // the run's sheets, in order
};

// The most rows a sheet holds, its header row included (as spreadsheets allow).
constexpr qsizetype kSheetRows = 1048576;

Result write(const QString &out, const RunData &run, const Source &source,
             qsizetype sheetRows = kSheetRows);

// What identifies the file at `path` on its disk, "device 65024, file 10969071", for the
// About sheet; empty where the system cannot tell files apart.
QString identityText(const QString &path);

// The Excel serial date of a row's written minute (its RowStamp), NaN when the stamp
// is not one.
double serialOfStamp(const QByteArray &stamp);

} // namespace XlsxExport
