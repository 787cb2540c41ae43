// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"
#include "core/Notices.h"
#include "format/RowStamp.h"
#include "log/LogWriter.h"

#include <chrono>
#include <functional>
#include <memory>

// Hands the run's lines to the log writer, which writes them to the data file and the
// backup file on its own thread, and tells the operator, as each outcome comes back,
// when a file fails (once, and again only after that file has worked in between), when
// it has caught up with the lines it missed, when it misses more than are kept, and
// when the disk is slow to answer.
class RunLog {
public:
    enum class StartOutcome { Taken, NotTaken, NoAnswer };

    // How long Start waits for the start block, and closing for what is still to write.
    static constexpr std::chrono::milliseconds kStartWait{5000};
    static constexpr std::chrono::milliseconds kCloseWait{10000};

    // The waits in use: those above and the log writer's slow-disk wait, unless a test
    // sets shorter ones.
    struct Waits {
        std::chrono::milliseconds start = kStartWait;
        std::chrono::milliseconds close = kCloseWait;
        std::chrono::milliseconds slowDisk = LogWriter::kSlowAfter;
    };

    RunLog(const LoggerState &state, Notices notices);
    ~RunLog();

    // Waits at most the start wait for the start block: the run may start only when a file
    // took it. When neither file took it, or the disk did not answer in time, this is
    // reported as the reason the run did not start.
    StartOutcome appendStartBlock(const QString &testName, const QStringList &rangeTexts);
    void appendDataRow(const RowStamp &stamp, const std::array<QByteArray, kChannelCount> &values);
    void appendStopLine(const QString &testName);
    // Holds the log files for a run, waiting at most the start wait; when another logger holds
    // them, or the disk does not answer, this is told and the run must not start. A hold
    // that cannot protect the files is told, and the run starts.
    bool holdFiles();
    // The last holdFiles() was refused because another logger holds the files.
    bool heldElsewhere() const { return m_heldElsewhere; }
    // Lets the files go once every line handed over before is done with, and no file owes
    // lines of the run any more.
    void releaseFiles();
    // As the program ends: waits at most the close wait for what the writer holds, then
    // makes a last attempt at the lines a file still owes; what still cannot be written is
    // reported on standard error, line by line. Returns the lines left unwritten.
    int flushKeptLines();
    // Waits at most `timeout` until every line handed over is done with, and reports on
    // them. False when the disk has not answered in time.
    bool waitForFiles(std::chrono::milliseconds timeout);

    void setMaxKeptLines(int lines) { m_maxKeptLines = lines; }
    void setWaits(const Waits &waits);
    const Waits &waits() const { return m_waits; }
    // Called with every data row, its stamp and readings as they are handed to the writer.
    using RowListener =
        std::function<void(const RowStamp &stamp, const std::array<QByteArray, kChannelCount> &)>;
    void setRowListener(RowListener listener) { m_rowListener = std::move(listener); }
    // The writer, made on first use with the paths fixed at start-up.
    LogWriter &writer();

private:
    void outcome(const LogWriter::Outcome &done);
    void report(const LogWriteResult &result);
    void reportCompared(const FilesCompared &compared);
    void reportFile(const QString &which, const QString &path, const FileWriteResult &write,
                    const KeptLinesNews &news, const QString &otherWhich, const QString &otherPath,
                    bool &failing);
    QString bothPaths() const;
    void tellNoAnswer(const QString &meanwhile);

    const LoggerState &m_state;
    Notices m_notices;
    std::unique_ptr<LogWriter> m_writer;
    int m_maxKeptLines = LogFile::kMaxKeptLines;
    Waits m_waits;
    bool m_dataFailing = false;
    bool m_backupFailing = false;
    quint64 m_awaitedStart = 0;
    quint64 m_awaitedHold = 0;
    bool m_held = false;
    bool m_heldElsewhere = false;
    RowListener m_rowListener;
    bool m_startTaken = false;
    LogWriteResult m_lastWriteKept;
    QByteArray m_dataOwed;
    QByteArray m_backupOwed;
};
