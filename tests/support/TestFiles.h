// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// Whole-file reads and writes for checking log contents byte for byte.
QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &bytes);

// A data row starts with its date, "12/18/2026,": the start, header, ranges and stop
// lines do not.
bool isDataRow(const QByteArray &line);
QList<QByteArray> dataRowsOf(const QByteArray &file);

// The range texts of a run with channel 0 on "Type K" and the other seven not used.
QStringList typeKRanges();
// A row's eight values: `first` for channel 0, the others empty.
std::array<QByteArray, kChannelCount> firstChannelValues(const QByteArray &first);
// A run of one Type K channel, Vin 0, with a row a minute from 12/18/2026 09:10 for each
// reading, and its stop line when `stop`.
QByteArray typeKRun(const QByteArray &name, const QList<QByteArray> &vin0, bool stop);
