// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/ChartData.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// The endings of the file names that choose an image format, in the order the Save Image
// dialog offers them: "png", "pdf", and "svg" where Qt SVG is built.
QStringList imageEndings();
// The Save Image dialog's filters, one per ending.
QString imageFilters();

// The title drawn above a run's chart.
QString chartTitle(const RunSummary &run);
// The title of an image's document: the run's number and test name and its time span.
QString imageDocumentTitle(const RunSummary &run);

struct ChartAlarms;

// Saves the chart over [x0, x1] at the given size, with the alarms' bands and marks when
// given, in the format that the name's ending chooses whatever its letter case: PNG, PDF
// (vector, one page) or SVG. Another ending, or none, writes nothing. False with the
// reason in `error`; a file that was there already is left as it was when the new one
// cannot be written whole. `cancelled`, when given, is asked once the image is drawn: when
// it says so, nothing is written.
bool saveChartImage(const QString &path, const ChartData &chart, double x0, double x1,
                    const QSize &size, const RunSummary &run, QString *error,
                    const ChartAlarms *alarms = nullptr,
                    const std::function<bool()> &cancelled = {});
// The same image in memory, in the format of `ending` ("png", "pdf", "svg"), byte for byte
// what saveChartImage() writes. pngQuality as QImageWriter::setQuality() takes it: -1 for
// the writer's own choice (the files'), higher for less compression and less processor.
bool chartImage(const QString &ending, const ChartData &chart, double x0, double x1,
                const QSize &size, const RunSummary &run, QByteArray *bytes, QString *error,
                const ChartAlarms *alarms = nullptr, int pngQuality = -1);
// The PNG's picture before it is encoded, and its encoding apart: a caller that draws one
// view again can see whether a pixel changed before it spends the compression.
QImage chartPicture(const ChartData &chart, double x0, double x1, const QSize &size,
                    const RunSummary &run, const ChartAlarms *alarms = nullptr);
bool pngOf(const QImage &picture, QIODevice *out, QString *error, int pngQuality = -1);
