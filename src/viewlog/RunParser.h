// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "viewlog/BlockReader.h"
#include "viewlog/RowProgress.h"
#include "viewlog/RunRows.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QDate>
#include <QTime>
#include <QList>
#include <QString>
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
    // A parser of the run's lines from its start line on.
    explicit RunParser(RunSummary summary);
    // A parser of the lines appended after the run's end, for a run that may still grow:
    // it takes rows only, the run's own rows so far being read already.
    static RunParser following(RunSummary summary);

    // One line without its line end; a stop line closes the run and a start line
    // belongs to the next run, so both end the feed (false).
    bool feedLine(const char *line, qsizetype size);
    // Feeds whole lines (as the follower hands them on) and appends each row they make to
    // `rows`, a followed run's rows; false once the run closed.
    bool feedLinesInto(const QByteArray &lines, RunRows *rows);
    // A row of the file as the rows are kept.
    static RunRow rowOf(const BlockReader::Event &row);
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
    // A local date and time as milliseconds since the epoch, as QDateTime gives it, with the
    // zone's offset kept between its transitions: each conversion reads the zone's file.
    class LocalMoments {
    public:
        qint64 of(const QDate &date, const QTime &time);

    private:
        bool m_valid = false;
        qint64 m_offsetMsecs = 0;
        qint64 m_safeFrom = 0;
        qint64 m_safeUntil = 0;
    };

    bool takeLine(const BlockReader::Event &event);
    static qint64 minuteOf(const QByteArray &stamp);
    static void readingsOf(const BlockReader::Event &event, RunRow *row);

    RunData m_data;
    BlockReader m_reader;
    LocalMoments m_moments;
    qint64 m_rowsFed = 0;
    bool m_closed = false;
    bool m_seenStart = false;
    std::array<char, LogFormat::kStampLength> m_lastStamp{};
    qint64 m_lastMinute = 0;
};
