// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/CsvExport.h"

#include "format/LogFormat.h"
#include "viewlog/LogLines.h"

namespace {

// Turns a run's rows into CSV text and hands it to a callback in blocks. writeRunAsCsv() sends the
// header and then the rows through writeCsvRows(), which holds the formatting loop; runAsCsv()
// collects the same blocks into one array. Header and rows both take their columns from
// channelsInUse() and their separator from the same style, which keeps the headings above their
// readings.
QByteArray csvField(const QByteArray &text, char separator)
{
    if (!text.contains(separator) && !text.contains('"') && !text.contains('\n')
        && !text.contains('\r'))
        return text;
    // Quotes inside the field are doubled before the outer pair goes on: a"b becomes "a""b".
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
    // The last hex escape ends at the t, which is no hex digit; a heading that began with a letter
    // from a to f would be swallowed by it.
    QByteArray line = style.bom ? "\xEF\xBB\xBFtimestamp" : "timestamp";
    for (int c : summary.channelsInUse())
        line += style.separator + csvField(channelHeading(summary, c).toUtf8(), style.separator);
    return line + LogFormat::kLineEnd;
}

bool writeRunAsCsv(const RunData &run, const CsvStyle &style,
                   const std::function<bool(const QByteArray &)> &write,
                   const RowProgress &progress)
{
    return write(csvHeader(run.summary, style))
           && writeCsvRows(run.summary, run.rows, style, write, progress);
}

bool writeCsvRows(const RunSummary &summary, const RunRows &rows, const CsvStyle &style,
                  const std::function<bool(const QByteArray &)> &write, const RowProgress &progress)
{
    constexpr qsizetype kBlockBytes = qsizetype(1) << 20;
    const QList<int> channels = summary.channelsInUse();
    QByteArray block;
    block.reserve(kBlockBytes + 4096);
    QByteArray minute; // of the row before, for the rows that share it
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (progress && i % kProgressRows == 0 && !progress(i))
            return false;
        if (!rows.sameMinuteAsBefore(i)) {
            minute.resize(0);
            rows.appendIsoMinute(minute, i, style.isoT ? 'T' : ' ');
        }
        // A row is put together on the stack and appended at once.
        char line[LogFormat::kStampLength + 4 + kChannelCount * (RunRows::kMostPlainBytes + 1)];
        qsizetype n = 0;
        bool begun = false; // the row's minute is in the block
        for (int c : channels) {
            line[n++] = style.separator;
            const int written = rows.writePlainNumber(line + n, i, c, style.decimalMark);
            if (written >= 0) {
                n += written;
                continue;
            }
            // The number did not go into the buffer, so what is gathered there moves to the block
            // first, with the minute once ahead of it, and the number follows straight into the
            // block. The cells after it fill the buffer again from 0.
            if (!begun)
                block += minute;
            begun = true;
            block.append(line, n);
            n = 0;
            rows.appendPlainNumber(block, i, c, style.decimalMark);
        }
        line[n++] = '\r';
        line[n++] = '\n';
        if (!begun)
            block += minute;
        block.append(line, n);
        // Looked at between rows only, so a block ends with a whole row and may pass the limit by
        // part of one.
        if (block.size() >= kBlockBytes) {
            if (!write(block))
                return false;
            block.resize(0);
        }
    }
    if (!block.isEmpty() && !write(block))
        return false;
    // An answer of false here makes the result false too, though the rows have all been handed
    // over.
    return !progress || progress(rows.size());
}

QByteArray runAsCsv(const RunData &run, const CsvStyle &style)
{
    QByteArray csv;
    writeRunAsCsv(run, style, [&csv](const QByteArray &block) {
        csv += block;
        return true;
    });
    return csv;
}

QByteArray csvHeader(const RunSummary &summary)
{
    return csvHeader(summary, CsvStyle::plain());
}

QByteArray runAsCsv(const RunData &run)
{
    return runAsCsv(run, CsvStyle::plain());
}
