// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/CsvExport.h"

#include "format/LogFormat.h"
#include "viewlog/LogLines.h"
#include "viewlog/Readings.h"

namespace {

QByteArray csvField(const QByteArray &text, char separator)
{
    if (!text.contains(separator) && !text.contains('"') && !text.contains('\n')
        && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

QString channelHeading(const RunSummary &summary, int channel)
{
    const QString range = summary.ranges.value(channel);
    if (range.isEmpty())
        return QStringLiteral("Vin %1").arg(channel);
    return QStringLiteral("Vin %1 (%2)").arg(channel).arg(range);
}

} // namespace

CsvStyle CsvStyle::spreadsheet(const QLocale &locale)
{
    CsvStyle style;
    style.bom = true;
    style.isoT = false;
    if (locale.decimalPoint() == QLatin1String(",")) {
        style.decimalMark = ',';
        style.separator = ';';
    }
    return style;
}

QByteArray csvHeader(const RunSummary &summary, const CsvStyle &style)
{
    QByteArray line = style.bom ? "\xEF\xBB\xBFtimestamp" : "timestamp";
    for (int c : summary.channelsInUse())
        line += style.separator + csvField(channelHeading(summary, c).toUtf8(), style.separator);
    return line + LogFormat::kLineEnd;
}

QByteArray csvRow(const RunSummary &summary, const RunRow &row, const CsvStyle &style)
{
    QByteArray line = LogLines::isoMinute(row.stamp).toLatin1();
    if (!style.isoT && line.size() > 10)
        line[10] = ' ';
    for (int c : summary.channelsInUse()) {
        QByteArray number = plainNumber(row.readings[size_t(c)]);
        if (style.decimalMark != '.')
            number.replace('.', style.decimalMark);
        line += style.separator + number;
    }
    return line + LogFormat::kLineEnd;
}

QByteArray runAsCsv(const RunData &run, const CsvStyle &style)
{
    QByteArray csv = csvHeader(run.summary, style);
    csv.reserve(csv.size() + run.rows.size() * 64);
    for (const RunRow &row : run.rows)
        csv += csvRow(run.summary, row, style);
    return csv;
}

QByteArray csvHeader(const RunSummary &summary)
{
    return csvHeader(summary, CsvStyle::plain());
}

QByteArray csvRow(const RunSummary &summary, const RunRow &row)
{
    return csvRow(summary, row, CsvStyle::plain());
}

QByteArray runAsCsv(const RunData &run)
{
    return runAsCsv(run, CsvStyle::plain());
}
