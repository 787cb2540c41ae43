// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"
#include "log/LogFiles.h"

#include <optional>

class WindowOperations;

// Writes the run's lines to the data file and the backup file and tells the operator
// when a file fails (once, and again only after that file has worked in between), when
// it has caught up with the lines it missed, and when it misses more than are kept.
class RunLog {
public:
    RunLog(const LoggerState &state, WindowOperations &window);

    // When neither file takes the start block the run must not start: this is reported
    // as such, and the result says so.
    LogWriteResult appendStartBlock(const QString &testName, const QStringList &rangeTexts);
    LogWriteResult appendDataRow(const QString &date, const QString &time,
                                 const std::array<QByteArray, kChannelCount> &values);
    LogWriteResult appendStopLine(const QString &testName);
    // Holds the log files for a run; when another logger holds them this is told, and the
    // run must not start. A hold that cannot protect the files is told, and the run starts.
    bool holdFiles();
    void releaseFiles();
    // A last attempt at the lines a file still owes, as the program ends; what still
    // cannot be written is reported on standard error. Returns the lines left unwritten.
    int flushKeptLines();

    void setMaxKeptLines(int lines) { m_maxKeptLines = lines; }
    const LogFiles &files() { return logFiles(); }

private:
    LogFiles &logFiles();
    void report(const LogWriteResult &result);
    void reportCompared(const FilesCompared &compared);
    void reportFile(const QString &which, const QString &path, const FileWriteResult &write,
                    const KeptLinesNews &news, const QString &otherWhich, const QString &otherPath,
                    bool &failing);

    const LoggerState &m_state;
    WindowOperations &m_window;
    std::optional<LogFiles> m_files;
    int m_maxKeptLines = LogFile::kMaxKeptLines;
    bool m_dataFailing = false;
    bool m_backupFailing = false;
};
