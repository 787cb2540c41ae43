// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/CsvExport.h"

#include "format/LogFormat.h"
#include "viewlog/LogLines.h"
#include "viewlog/Readings.h"

namespace {

QByteArray csvField(const QByteArray &text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

} // namespace

QByteArray csvHeader(const RunSummary &summary)
{
    QByteArray line = "timestamp";
    for (int c : summary.channelsInUse())
        line +=
            ','
            + csvField(QStringLiteral("Vin %1 (%2)").arg(c).arg(summary.ranges.value(c)).toUtf8());
    return line + LogFormat::kLineEnd;
}

QByteArray csvRow(const RunSummary &summary, const RunRow &row)
{
    QByteArray line = LogLines::isoMinute(row.stamp).toLatin1();
    for (int c : summary.channelsInUse())
        line += ',' + plainNumber(row.readings[size_t(c)]);
    return line + LogFormat::kLineEnd;
}

QByteArray runAsCsv(const RunData &run)
{
    QByteArray csv = csvHeader(run.summary);
    csv.reserve(csv.size() + run.rows.size() * 64);
    for (const RunRow &row : run.rows)
        csv += csvRow(run.summary, row);
    return csv;
}
