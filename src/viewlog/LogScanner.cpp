// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/LogScanner.h"

#include "format/LogFormat.h"
#include "viewlog/LogLines.h"
#include "viewlog/ReadPlatform.h"

#include <QFile>

#include <cstring>

using LogLines::Kind;

void LogScanner::feed(const char *data, qsizetype size)
{
    const char *end = data + size;
    const char *p = data;
    if (!m_carry.isEmpty() || m_carryTooLong) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            keep(p, end - p);
            m_offset += size;
            return;
        }
        keep(p, lf - p);
        if (m_carryTooLong) {
            countSkipped();
            if (m_open)
                m_current.endOffset = m_offset + (lf - p) + 1;
        } else {
            qsizetype n = m_carry.size();
            if (n > 0 && m_carry[n - 1] == '\r')
                --n;
            const qint64 lineStart = m_offset - (m_carry.size() - (lf - p));
            line(m_carry.constData(), n, lineStart, m_offset + (lf - p) + 1);
        }
        m_carry.clear();
        m_carryLength = 0;
        m_carryTooLong = false;
        p = lf + 1;
    }
    const qint64 base = m_offset;
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            keep(p, end - p);
            break;
        }
        qsizetype n = lf - p;
        if (n > 0 && p[n - 1] == '\r')
            --n;
        line(p, n, base + (p - data), base + (lf - data) + 1);
        p = lf + 1;
    }
    m_offset += size;
}

void LogScanner::keep(const char *data, qsizetype size)
{
    m_carryLength += size;
    if (m_carryLength > kLongestLine) {
        m_carryTooLong = true;
        m_carry.clear();
        return;
    }
    m_carry.append(data, size);
}

void LogScanner::finish()
{
    if (m_carry.isEmpty() && !m_carryTooLong)
        return;
    countSkipped();
    if (m_open)
        m_current.endOffset = m_offset;
    m_carry.clear();
    m_carryLength = 0;
    m_carryTooLong = false;
}

void LogScanner::countSkipped()
{
    if (m_open)
        ++m_current.skipped;
    else
        ++m_skippedOutside;
}

void LogScanner::line(const char *text, qsizetype size, qint64 lineStart, qint64 lineEnd)
{
    // Rows are nearly every line of a big file: a row of the same date as the row before
    // needs only its time checked.
    if (m_open && m_hasRows && size >= LogFormat::kStampLength
        && std::memcmp(text, m_lastStamp.data(), 11) == 0 && LogLines::isRowTime(text, size)) {
        std::memcpy(m_lastStamp.data(), text, LogFormat::kStampLength);
        ++m_current.rows;
        m_current.endOffset = lineEnd;
        return;
    }
    const Kind kind = LogLines::classify(text, size);
    if (kind == Kind::Row) {
        if (!m_open) {
            ++m_skippedOutside;
            return;
        }
        RunSummary &run = m_current;
        if (!m_hasRows) {
            run.firstStamp = QByteArray(text, LogFormat::kStampLength);
            m_hasRows = true;
        }
        std::memcpy(m_lastStamp.data(), text, LogFormat::kStampLength);
        ++run.rows;
        run.endOffset = lineEnd;
        return;
    }
    switch (kind) {
    case Kind::Start: {
        closeRun();
        RunSummary run;
        run.number = int(m_runs.size()) + 1;
        const qsizetype prefix = qsizetype(sizeof LogFormat::kStartPrefix - 1);
        run.testName = LogLines::decodeText(text + prefix, size - prefix);
        for (int c = 0; c < kChannelCount; ++c)
            run.ranges << QString();
        run.startOffset = lineStart;
        run.endOffset = lineEnd;
        m_current = run;
        m_open = true;
        m_hasRows = false;
        return;
    }
    case Kind::Stop:
        if (!m_open)
            break;
        m_current.stopped = true;
        m_current.endOffset = lineEnd;
        closeRun();
        return;
    case Kind::Header:
        if (!m_open || m_hasRows)
            break;
        m_current.endOffset = lineEnd;
        return;
    case Kind::Range: {
        if (!m_open || m_hasRows)
            break;
        const qsizetype prefix = qsizetype(sizeof LogFormat::kRangePrefix - 1);
        m_current.ranges = LogLines::recoverRanges(QByteArray(text + prefix, size - prefix));
        m_current.endOffset = lineEnd;
        return;
    }
    default:
        break;
    }
    countSkipped();
    if (m_open)
        m_current.endOffset = lineEnd;
}

void LogScanner::closeRun()
{
    if (!m_open)
        return;
    if (m_hasRows)
        m_current.lastStamp = QByteArray(m_lastStamp.data(), LogFormat::kStampLength);
    m_runs << m_current;
    m_open = false;
}

QList<RunSummary> LogScanner::runs() const
{
    QList<RunSummary> runs = m_runs;
    if (m_open) {
        runs << m_current;
        if (m_hasRows)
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
                            : input.problem;
        return Pass::Failed;
    }
    // Plain reads, never a mapping: a mapped file that another program cuts short kills
    // the reader with SIGBUS.
    QFile file;
    if (!ReadPlatform::openShared(file, path)) {
        result->error = file.errorString();
        return Pass::Failed;
    }
    result->file = LogInput::identityOf(file);
    const qint64 size = file.size();
    QByteArray buffer(kPieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            result->error = file.errorString();
            return Pass::Failed;
        }
        if (got == 0)
            break;
        feed(buffer.constData(), got);
        if (progress && !progress(m_offset, std::max(size, m_offset)))
            return Pass::Cancelled;
    }
    // Cut short while it was read, or replaced under its name: what was read is no longer
    // the file.
    if (file.size() < m_offset || LogInput::identityOf(path) != result->file)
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
        scanner = LogScanner();
        result.error.clear();
        pass = scanner.readFile(path, progress, &result);
        result.cancelled = pass == Pass::Cancelled;
    }
    // The caller's scanner keeps an unfinished last line: its end may still come.
    if (into)
        *into = scanner;
    scanner.finish();
    result.runs = scanner.runs();
    result.skippedOutsideRuns = scanner.skippedOutsideRuns();
    result.size = scanner.m_offset;
    return result;
}
