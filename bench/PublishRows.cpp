// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "PublishRows.h"

#include "Measurements.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace PublishRows {

// A row's text depends on its index alone, so blocks written one after another join up: rows(0,
// 10) followed by rows(10, 10) gives the same bytes as rows(0, 20).
QByteArray rows(qint64 first, qint64 count)
{
    QByteArray out;
    // A row is 47 bytes with its line end, so 48 a row spares the appends a reallocation.
    out.reserve(count * 48);
    char line[96];
    for (qint64 i = first; i < first + count; ++i) {
        // Row 8640 is minute 1440, which prints as 01/07/2026,00:00; the dates start over after 20
        // days.
        const qint64 minute = i / 6;
        const int n = std::snprintf(
            line, sizeof line, "01/%02lld/2026,%02lld:%02lld,%+07.1f,%+07.1f,,%+07.4f,,,,\r\n",
            6 + (minute / 1440) % 20, (minute / 60) % 24, minute % 60, 800.0 + double(i % 500) / 10,
            25.0 + double(i % 70) / 10, double(i % 9000) / 10000);
        out.append(line, n);
    }
    return out;
}

QString fmt(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

bool waitFor(const std::function<bool()> &done, int limitMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        // The local loop lets timers and sockets work between two looks at `done`, 20 ms apart.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace PublishRows
