// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/RowTime.h"
#include "viewlog/RunParser.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QString>

// Where a row stands: the logger it came from and its place in the data file, which lets
// a consumer drop a row it has already seen: the file's identity, its generation and the
// row's offset name it for the life of the file's name.
struct RowPlace {
    QString loggerId;
    QString path;
    QString fileId;
    qint64 offset = 0; // of the row's first byte
    int inMinute = 0;  // rows of the same minute before this one, in its run
    ZonedMinute time;  // the row's minute
    QString runStart;  // the time of the run's first row, as ZonedMinute::iso(); "" for none
    QString generation; // of the file (FileGeneration): with fileId and offset, the row's key
};

// The messages the publisher sends, built from a row as the file holds it: readings
// that are numbers are written from their own digits, others are null (JSON) or left
// out (line protocol); the time is the row's minute, with no seconds added, as RowTime
// reads it: with its offset in JSON, the true instant in line protocol.
namespace RowPayload {

enum class Format { Json, Influx };

QByteArray row(Format format, const RowPlace &place, const RunSummary &run, const RunRow &row);
QByteArray json(const RowPlace &place, const RunSummary &run, const RunRow &row);
// One line per channel in use, the row's minute as its time in nanoseconds. Rows of one
// minute differ in their "seq" tag, so that none overwrites another in the database.
QByteArray influx(const RowPlace &place, const RunSummary &run, const RunRow &row);
// The retained status: online or offline, the file, and the run being published (none
// between runs).
QByteArray status(bool online, const QString &loggerId, const QString &path, const RunSummary *run,
                  const QString &runStart = QString());
// Line protocol's escapes of a tag value or a tag or field key.
QByteArray influxKey(const QString &text);

} // namespace RowPayload
