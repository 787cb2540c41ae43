// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>
#include <QUrl>

// Where the rows go in InfluxDB, and the check of that address, apart from the writer
// itself, which needs Qt Network (not part of the Windows build).
struct InfluxOptions {
    QUrl url;          // .../write?db=... (1.x) or .../api/v2/write?org=...&bucket=...
    QString tokenFile; // the token (2.x), or user:password (1.x); none when empty

    // The URL checked: an error for the settings, empty when InfluxDB can be written to there.
    static QString check(const QUrl &url);
    // Whether the URL is InfluxDB 2.x's write endpoint.
    static bool isVersion2(const QUrl &url);
};
