// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/Result.h"
#include "viewlog/BlockReader.h"
#include "viewlog/LogInput.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>

// Finds the runs of a log file in one streaming pass: bytes go in as they are read, in
// pieces of any size, and only the runs' summaries are kept, never the rows.
class LogScanner {
public:
    void feed(const char *data, qsizetype size);
    void feed(const QByteArray &bytes) { feed(bytes.constData(), bytes.size()); }
    // Feeds the whole file, opened read-only, to its end; false with the reason when it
    // cannot be read.
    bool feedFile(const QString &path, QString *error);
    // Feeds the bytes as feed() does, and hands every event on to `seen` as well.
    void feed(const QByteArray &bytes, const std::function<void(const BlockReader::Event &)> &seen);
    // One whole line without its line end, at [start, end) of the file, for a caller that
    // has split the lines itself; its event.
    BlockReader::Event line(const char *text, qsizetype size, qint64 start, qint64 end);
    // Ends the pass: an unfinished last line is torn and counts as skipped.
    void finish();

    // The runs so far, the last one up to date even while it is still open.
    QList<RunSummary> runs() const;
    // Lines outside every run (before the first start line, between a stop and a start).
    qint64 skippedOutsideRuns() const { return m_skippedOutside; }
    // The run taking lines while inRun(), else the last one that ended (number 0 before the
    // first); its last stamp is given by runs().
    const RunSummary &current() const { return m_current; }
    bool inRun() const { return m_open; }
    // Bytes taken as whole lines; the follower reads on from here.
    qint64 linesEnd() const { return m_reader.linesEnd(); }

    // ok: the file was read to its end; else error says why not.
    struct Result : ::Result {
        QList<RunSummary> runs;
        qint64 skippedOutsideRuns = 0;
        qint64 size = 0;
        bool cancelled = false;  // the progress callback asked to stop
        int attempts = 0;        // passes made: more than one when the file changed under one
        LogInput::Identity file; // the file that was read
    };
    // Told the bytes read so far and the file's size after every piece; false stops the scan.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    // Scans a whole file, reading it in pieces; the file is opened read-only. A file that
    // gets shorter or is replaced while it is read is read again from its start. The last
    // pass's scanner goes to `into`, for a caller that feeds it the lines appended later.
    static Result scanFile(const QString &path, const Progress &progress = {},
                           LogScanner *into = nullptr);
    static constexpr int kScanAttempts = 5;

private:
    void take(const BlockReader::Event &event);
    void closeRun();
    enum class Pass { Read, Changed, Failed, Cancelled };
    Pass readFile(const QString &path, const Progress &progress, Result *result);

    BlockReader m_reader;
    QList<RunSummary> m_runs; // the runs that have ended
    RunSummary m_current;     // the run taking lines, while m_open
    bool m_open = false;
    std::array<char, LogFormat::kStampLength> m_lastStamp{};
    qint64 m_skippedOutside = 0;
    // Fed in pieces that stay in the processor's cache; mapped this much at a time.
    static constexpr qint64 kPieceBytes = 256 << 10;
    static constexpr qint64 kWindowBytes = 16 << 20;
};
