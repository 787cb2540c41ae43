// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "viewlog/BlockReader.h"
#include "viewlog/RowProgress.h"
#include "viewlog/RowTime.h"
#include "viewlog/RunRows.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QVector>

#include <array>
#include <functional>

struct RunData {
    RunSummary summary;
    RunRows rows;
};

// The rows of one run, parsed from its lines when the run is chosen. Lines can keep
// coming while the run is followed.
class RunParser {
public:
    // A parser of the run's lines from its start line on, its rows' times read in `zone`.
    explicit RunParser(RunSummary summary, QTimeZone zone = QTimeZone::systemTimeZone());
    // A parser of the lines appended after the run's end, for a run that may still grow:
    // it takes rows only, the run's own rows so far being read already.
    static RunParser following(RunSummary summary, QTimeZone zone = QTimeZone::systemTimeZone());

    // One line without its line end; a stop line closes the run and a start line
    // belongs to the next run, so both end the feed (false).
    bool feedLine(const char *line, qsizetype size);
    // Feeds whole lines (as the follower hands them on) and appends each row they make to
    // `rows`, a followed run's rows; false once the run closed.
    bool feedLinesInto(const QByteArray &lines, RunRows *rows);
    // A row of the file as the rows are kept, at the minute RowTime gave it.
    static RunRow rowOf(const BlockReader::Event &row, qint64 minuteMsecs);
    bool closed() const { return m_closed; }
    const RunData &data() const { return m_data; }
    RunData take() { return std::move(m_data); }

    // Reads the run's bytes from the file and parses them; stops early, with the rows so
    // far, once `cancelled` says so. `eachBlock`, when given, sees the rows after each block
    // of the file and may take them, so that a run passed on is never held whole.
    // `progress`, when given, is told the rows read so far after each block, and stops the
    // read as `cancelled` does.
    static RunData readRun(const QString &path, const RunSummary &summary, QString *error,
                           const std::function<bool()> &cancelled = {},
                           const std::function<void(RunRows &rows)> &eachBlock = {},
                           const RowProgress &progress = {});

private:
    bool takeLine(const BlockReader::Event &event);
    static void readingsOf(const BlockReader::Event &event, RunRow *row);

    RunData m_data;
    BlockReader m_reader;
    RowTime m_time;
    qint64 m_rowsFed = 0;
    bool m_closed = false;
    bool m_seenStart = false;
    std::array<char, LogFormat::kStampLength> m_lastStamp{};
    qint64 m_lastMinute = 0;
};
