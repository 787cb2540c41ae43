// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "viewlog/BlockReader.h"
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
    // A parser of the run's lines from its start line on.
    explicit RunParser(RunSummary summary);
    // A parser of the lines appended after the run's end, for a run that may still grow:
    // it takes rows only, the run's own rows so far being read already.
    static RunParser following(RunSummary summary);

    // One line without its line end; a stop line closes the run and a start line
    // belongs to the next run, so both end the feed (false).
    bool feedLine(const char *line, qsizetype size);
    // A row of the file as the rows are kept.
    static RunRow rowOf(const BlockReader::Event &row);
    bool closed() const { return m_closed; }
    const RunData &data() const { return m_data; }
    RunData take() { return std::move(m_data); }

    // Reads the run's bytes from the file and parses them; stops early, with the rows so
    // far, once `cancelled` says so.
    static RunData readRun(const QString &path, const RunSummary &summary, QString *error,
                           const std::function<bool()> &cancelled = {});

private:
    bool takeLine(const BlockReader::Event &event);
    static qint64 minuteOf(const QByteArray &stamp);
    static void readingsOf(const BlockReader::Event &event, RunRow *row);

    RunData m_data;
    BlockReader m_reader;
    bool m_closed = false;
    bool m_seenStart = false;
    QByteArray m_lastStamp;
    qint64 m_lastMinute = 0;
};
