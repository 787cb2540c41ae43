#include "viewlog/LogScanner.h"

#include "log/LogFormat.h"
#include "viewlog/LogLines.h"

#include <QFile>

#include <cstring>

using LogLines::Kind;

void LogScanner::feed(const char *data, qsizetype size)
{
    const char *end = data + size;
    const char *p = data;
    if (!m_carry.isEmpty()) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            m_carry.append(p, end - p);
            m_offset += size;
            return;
        }
        m_carry.append(p, lf - p);
        qsizetype n = m_carry.size();
        if (n > 0 && m_carry[n - 1] == '\r')
            --n;
        const qint64 lineStart = m_offset - (m_carry.size() - (lf - p));
        line(m_carry.constData(), n, lineStart, m_offset + (lf - p) + 1);
        m_carry.clear();
        p = lf + 1;
    }
    const qint64 base = m_offset;
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            m_carry.append(p, end - p);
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

void LogScanner::finish()
{
    if (m_carry.isEmpty())
        return;
    countSkipped();
    if (m_open)
        m_runs.last().endOffset = m_offset;
    m_carry.clear();
}

void LogScanner::countSkipped()
{
    if (m_open)
        ++m_runs.last().skipped;
    else
        ++m_skippedOutside;
}

void LogScanner::line(const char *text, qsizetype size, qint64 lineStart, qint64 lineEnd)
{
    const Kind kind = LogLines::classify(text, size);
    if (kind == Kind::Row) {
        if (!m_open) {
            ++m_skippedOutside;
            return;
        }
        RunSummary &run = m_runs.last();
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
        for (int c = 0; c < LogFormat::kChannels; ++c)
            run.ranges << QString();
        run.startOffset = lineStart;
        run.endOffset = lineEnd;
        m_runs << run;
        m_open = true;
        m_hasRows = false;
        return;
    }
    case Kind::Stop:
        if (!m_open)
            break;
        m_runs.last().stopped = true;
        m_runs.last().endOffset = lineEnd;
        closeRun();
        return;
    case Kind::Header:
        if (!m_open || m_hasRows)
            break;
        m_runs.last().endOffset = lineEnd;
        return;
    case Kind::Range: {
        if (!m_open || m_hasRows)
            break;
        const qsizetype prefix = qsizetype(sizeof LogFormat::kRangePrefix - 1);
        m_runs.last().ranges = LogLines::recoverRanges(QByteArray(text + prefix, size - prefix));
        m_runs.last().endOffset = lineEnd;
        return;
    }
    default:
        break;
    }
    countSkipped();
    if (m_open)
        m_runs.last().endOffset = lineEnd;
}

void LogScanner::closeRun()
{
    if (!m_open)
        return;
    if (m_hasRows)
        m_runs.last().lastStamp = QByteArray(m_lastStamp.data(), LogFormat::kStampLength);
    m_open = false;
}

QList<RunSummary> LogScanner::runs() const
{
    QList<RunSummary> runs = m_runs;
    if (m_open && m_hasRows)
        runs.last().lastStamp = QByteArray(m_lastStamp.data(), LogFormat::kStampLength);
    return runs;
}

LogScanner::Result LogScanner::scanFile(const QString &path)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    LogScanner scanner;
    constexpr qint64 kPiece = 4 << 20;
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), kPiece);
        if (got < 0) {
            result.error = file.errorString();
            break;
        }
        if (got == 0)
            break;
        scanner.feed(buffer.constData(), got);
    }
    scanner.finish();
    result.runs = scanner.runs();
    result.skippedOutsideRuns = scanner.skippedOutsideRuns();
    result.size = scanner.m_offset;
    return result;
}
