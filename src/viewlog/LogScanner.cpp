// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/LogScanner.h"

#include "format/LogFormat.h"
#include "viewlog/MappedWindow.h"
#include "viewlog/ReadPlatform.h"

#include <QFile>

#include <cstring>

// Turns the line events of a BlockReader into run summaries. Bytes and ready-split lines alike end
// in take(), which updates m_current, and closeRun() moves that to m_runs once a stop or the next
// start line ends the run. The last stamp is kept apart in m_lastStamp and becomes a QByteArray
// only when a run closes or runs() is asked, so a row costs no allocation for it. scanFile()
// repeats readFile() on a new scanner for as long as the file changes underneath.
void LogScanner::feed(const char *data, qsizetype size)
{
    // A row after the run's first is nearly every line of a big file: taken here, inline.
    m_reader.feed(data, size, [this](const BlockReader::Event &event) {
        // Must stay in step with what take() does for a row: stamp, count and end offset. The
        // first row goes to take(), which also stores firstStamp.
        if (event.kind == BlockReader::Kind::Row && m_current.rows > 0) {
            std::memcpy(m_lastStamp.data(), event.line.data(), LogFormat::kStampLength);
            ++m_current.rows;
            m_current.endOffset = event.end;
            return;
        }
        take(event);
    });
}

void LogScanner::feed(const QByteArray &bytes,
                      const std::function<void(const BlockReader::Event &)> &seen)
{
    m_reader.feed(bytes, [&](const BlockReader::Event &event) {
        // Taken first, so `seen` finds current() and inRun() already updated by this event.
        take(event);
        seen(event);
    });
}

BlockReader::Event LogScanner::line(const char *text, qsizetype size, qint64 start, qint64 end)
{
    const BlockReader::Event event = m_reader.line(text, size, start, end);
    take(event);
    return event;
}

void LogScanner::finish()
{
    m_reader.finish([this](const BlockReader::Event &event) { take(event); });
}

void LogScanner::take(const BlockReader::Event &event)
{
    using Kind = BlockReader::Kind;
    switch (event.kind) {
    case Kind::Row:
        if (m_current.rows == 0)
            m_current.firstStamp = event.stamp().toByteArray();
        std::memcpy(m_lastStamp.data(), event.line.data(), LogFormat::kStampLength);
        ++m_current.rows;
        break;
    case Kind::Start:
        // A start line also ends a run that got no stop line. This has to come before m_current is
        // reset, and before the number is worked out: with two runs in m_runs, the new one is
        // number 3.
        closeRun();
        m_current = RunSummary();
        m_current.number = int(m_runs.size()) + 1;
        m_current.testName = event.testName();
        m_current.ranges = QStringList(kChannelCount, QString());
        m_current.startOffset = event.start;
        m_open = true;
        break;
    case Kind::Header:
        break;
    case Kind::Range:
        m_current.ranges = event.ranges();
        break;
    case Kind::Stop:
        m_current.stopped = true;
        // Set before closeRun(), which stores a copy of m_current; a later change would not reach
        // the list.
        m_current.endOffset = event.end;
        closeRun();
        return;
    case Kind::Skipped:
    case Kind::TooLong:
        // Returns before the end offset below is set, so a stray line after a stop does not
        // stretch the run that current() still shows.
        if (!event.inRun) {
            ++m_skippedOutside;
            return;
        }
        ++m_current.skipped;
        break;
    }
    m_current.endOffset = event.end;
}

void LogScanner::closeRun()
{
    if (!m_open)
        return;
    if (m_current.rows > 0)
        m_current.lastStamp = QByteArray(m_lastStamp.data(), LogFormat::kStampLength);
    m_runs << m_current;
    m_open = false;
}

QList<RunSummary> LogScanner::runs() const
{
    QList<RunSummary> runs = m_runs;
    if (m_open) {
        // The open run is completed in the returned list only; m_current goes on taking lines.
        runs << m_current;
        if (m_current.rows > 0)
            runs.last().lastStamp = QByteArray(m_lastStamp.data(), LogFormat::kStampLength);
    }
    return runs;
}

bool LogScanner::feedFile(const QString &path, QString *error)
{
    Result result;
    if (readFile(path, {}, &result) == Pass::Failed) {
        *error = result.error;
        return false;
    }
    return true;
}

LogScanner::Pass LogScanner::readFile(const QString &path, const Progress &progress, Result *result)
{
    const LogInput::Inspection input = LogInput::inspect(path);
    if (input.kind != LogInput::Kind::Regular) {
        result->error = input.kind == LogInput::Kind::Stream
                            ? QStringLiteral("it is a pipe, which can be read only once")
                            : input.error;
        return Pass::Failed;
    }
    QFile file;
    if (!ReadPlatform::openShared(file, path)) {
        result->error = file.errorString();
        return Pass::Failed;
    }
    result->file = LogInput::identityOf(file);
    const qint64 size = file.size();
    // The file may grow during the pass, so the total given is never less than the bytes done.
    const auto fed = [&](const char *data, qint64 length) {
        feed(data, length);
        return !progress || progress(m_reader.bytesFed(), std::max(size, m_reader.bytesFed()));
    };
    // Mapped a window at a time, which spares the copy a read makes; what the system
    // cannot map, and what the file grew by meanwhile, is read.
    qint64 at = 0;
    MappedWindow window;
    // A window is 256 times MappedWindow::kAlignment, so each offset is a valid multiple; only the
    // last window can be shorter. A 40 MiB file is mapped as 16, 16 and 8 MiB.
    while (at < size && window.map(file, at, std::min(kWindowBytes, size - at))) {
        const qint64 length = std::min(kWindowBytes, size - at);
        for (qint64 done = 0; done < length; done += kPieceBytes)
            if (!fed(window.data() + done, std::min(kPieceBytes, length - done)))
                return Pass::Cancelled;
        // Asked after the window was fed, so zeros may already have been taken as file content;
        // scanFile() drops this scanner and starts again.
        if (window.cutShort())
            return Pass::Changed;
        at += length;
    }
    window.unmap();
    // Mapping does not move the file's read position, so reading has to be set to where the
    // windows ended.
    if (at > 0 && !file.seek(at)) {
        result->error = file.errorString();
        return Pass::Failed;
    }
    QByteArray buffer(kPieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            result->error = file.errorString();
            return Pass::Failed;
        }
        if (got == 0)
            break;
        if (!fed(buffer.constData(), got))
            return Pass::Cancelled;
    }
    // Cut short while it was read, or replaced under its name: what was read is no longer
    // the file.
    if (file.size() < m_reader.bytesFed() || LogInput::identityOf(path) != result->file)
        return Pass::Changed;
    return Pass::Read;
}

LogScanner::Result LogScanner::scanFile(const QString &path, const Progress &progress,
                                        LogScanner *into)
{
    Result result;
    LogScanner scanner;
    for (Pass pass = Pass::Changed; pass == Pass::Changed;) {
        if (result.attempts == kScanAttempts) {
            result.error = QStringLiteral("it changed each of the %1 times it was read "
                                          "(another program is cutting or replacing it)")
                               .arg(kScanAttempts);
            break;
        }
        ++result.attempts;
        // Runs and a half-read line from the pass before must not mix with the new one.
        scanner = LogScanner();
        result.error.clear();
        pass = scanner.readFile(path, progress, &result);
        result.cancelled = pass == Pass::Cancelled;
        result.ok = pass == Pass::Read;
    }
    // The caller's scanner keeps an unfinished last line: its end may still come.
    if (into)
        *into = scanner;
    // Comes before runs() and the skipped count, so that a torn last line is included in both
    // results.
    scanner.finish();
    result.runs = scanner.runs();
    result.skippedOutsideRuns = scanner.skippedOutsideRuns();
    result.size = scanner.m_reader.bytesFed();
    return result;
}
