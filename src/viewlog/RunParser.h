// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "viewlog/RunRows.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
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
    std::array<char, LogFormat::kStampLength> m_lastStamp{};
    qint64 m_lastMinute = 0;
};
