// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/RowProgress.h"
#include "viewlog/RunParser.h"

#include <QByteArray>
#include <QLocale>

#include <functional>

// A run as CSV: a header row "timestamp" and "Vin n (range text)" for the channels in use,
// then one row per data row: the ISO 8601 minute as the file holds it (no seconds are
// made up) and the readings as plain numbers, an empty cell where a reading is not a
// number. Fields with commas or quotes are quoted; lines end in CR LF.
QByteArray csvHeader(const RunSummary &summary);
QByteArray runAsCsv(const RunData &run);

// The same run for a spreadsheet opened by a double click: UTF-8 with a byte order mark, the
// locale's decimal mark, ";" between fields where that mark is a comma, and timestamps as
// "YYYY-MM-DD HH:MM", which spreadsheets take as a date and time.
struct CsvStyle {
    bool bom = false;
    char separator = ',';
    char decimalMark = '.';
    bool isoT = true; // "T" between date and time, or a space

    static CsvStyle plain() { return {}; }
    static CsvStyle spreadsheet(const QLocale &locale);
};
QByteArray csvHeader(const RunSummary &summary, const CsvStyle &style);
QByteArray runAsCsv(const RunData &run, const CsvStyle &style);
// The same, handed to `write` a block of about a MiB at a time, so that a big run's CSV is
// never held whole; stops at the first block `write` refuses (false), or where `progress`
// answers false.
bool writeRunAsCsv(const RunData &run, const CsvStyle &style,
                   const std::function<bool(const QByteArray &block)> &write,
                   const RowProgress &progress = {});
// The rows alone, without the header row.
bool writeCsvRows(const RunSummary &summary, const RunRows &rows, const CsvStyle &style,
                  const std::function<bool(const QByteArray &block)> &write,
                  const RowProgress &progress = {});
