// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RunListing.h"

#include "viewlog/LogLines.h"

namespace RunListing {

// Turns run summaries into display text: small functions word one cell each, and table() lines
// their results up in columns under a header. Nothing is kept between calls.
QString when(const QByteArray &stamp)
{
    if (stamp.isEmpty())
        return QStringLiteral("-");
    return LogLines::isoMinute(stamp).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString channels(const RunSummary &run)
{
    // A channel in use without a range text is listed by its number alone.
    QStringList parts;
    for (int c : run.channelsInUse())
        parts << (run.ranges.value(c).isEmpty()
                      ? QStringLiteral("Vin %1").arg(c)
                      : QStringLiteral("Vin %1 %2").arg(c).arg(run.ranges.value(c)));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral("; "));
}

QString closedBy(const RunSummary &run)
{
    return run.stopped ? QStringLiteral("stop line") : QStringLiteral("none");
}

QString table(const LogScanner::Result &scan)
{
    // Padded by hand, not with arg(): a test name may hold "%1".
    auto line = [](const QStringList &cells) {
        // A positive width pads on the left, a negative one on the right, and 0 leaves the last
        // column as it is. A longer cell is not cut but pushes the rest of its line along. A row
        // may have at most eight cells, one for each width.
        static const int widths[] = {4, -16, -16, 8, -9, 7, -24, 0};
        QStringList padded;
        for (int i = 0; i < cells.size(); ++i)
            padded << (widths[i] > 0 ? cells[i].rightJustified(widths[i])
                                     : cells[i].leftJustified(-widths[i]));
        return padded.join(QStringLiteral("  ")) + QLatin1Char('\n');
    };
    QString text =
        line({"Run", "First row", "Last row", "Rows", "Stop", "Skipped", "Test name", "Channels"});
    // The test name and the range texts come from the file, so they are escaped before they can
    // reach a terminal.
    for (const RunSummary &run : scan.runs)
        text += line({QString::number(run.number), when(run.firstStamp), when(run.lastStamp),
                      QString::number(run.rows), closedBy(run), QString::number(run.skipped),
                      LogLines::escapedForTerminal(run.testName),
                      LogLines::escapedForTerminal(channels(run))});
    text += QStringLiteral("%1 run(s); %2 line(s) outside any run skipped\n")
                .arg(scan.runs.size())
                .arg(scan.skippedOutsideRuns);
    return text;
}

} // namespace RunListing
