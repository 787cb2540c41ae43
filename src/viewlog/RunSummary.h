// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One run of a log file as the scanner found it: from its start line to its stop line,
// or to the next start line or the end of the file when it has none.
struct RunSummary {
    int number = 0; // from 1, in file order
    QString testName;
    QStringList ranges; // eight texts; empty texts when the run has no range line
    qint64 startOffset = 0;
    qint64 endOffset = 0; // just past the run's last line
    qint64 rows = 0;
    QByteArray firstStamp; // the stamps of the first and last rows (RowStamp)
    QByteArray lastStamp;
    bool stopped = false;
    qint64 skipped = 0; // lines inside the run that are none of the run's lines

    QList<int> channelsInUse() const;
};
