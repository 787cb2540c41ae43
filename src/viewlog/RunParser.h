// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <array>
#include <functional>

// One data row: its date and time as written, and the eight readings as the module sent
// them (empty where the row had fewer fields; fields past the tenth are left out).
struct RunRow {
    QByteArray stamp;       // "MM/DD/YYYY,HH:MM"
    qint64 minuteMsecs = 0; // the row's minute in local time, milliseconds since the epoch
    std::array<QByteArray, kChannelCount> readings;
};

struct RunData {
    RunSummary summary;
    QVector<RunRow> rows;
};

// The rows of one run, parsed from its lines when the run is chosen. Lines can keep
// coming while the run is followed.
class RunParser {
public:
    explicit RunParser(RunSummary summary);

    // One line without its line end; a stop line closes the run and a start line
    // belongs to the next run, so both end the feed (false).
    bool feedLine(const char *line, qsizetype size);
    bool closed() const { return m_closed; }
    const RunData &data() const { return m_data; }
    RunData take() { return std::move(m_data); }

    // Reads the run's bytes from the file and parses them; stops early, with the rows so
    // far, once `cancelled` says so.
    static RunData readRun(const QString &path, const RunSummary &summary, QString *error,
                           const std::function<bool()> &cancelled = {});

private:
    RunData m_data;
    bool m_closed = false;
    bool m_seenStart = false;
    QByteArray m_lastStamp;
    qint64 m_lastMinute = 0;
};
