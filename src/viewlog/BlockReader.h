// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "format/RowStamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtAlgorithms>
#include <QtEndian>

#include <array>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TC8018_LINE_ENDS_SSE2 1
#endif

// The grammar of a log file, in one place: turns its bytes, fed in pieces of any size,
// into the events of its runs, each with the line's byte offsets. A run opens at a start
// line; its header and range lines come before its first row; a stop line closes it, and
// so does the next start line. Every other line is skipped: a line outside every run, a
// header or range line after the run's first row, a line of none of these kinds, and a
// line longer than kLongestLine, whatever it begins with.
class BlockReader {
public:
    enum class Kind {
        Start,   // opens a run (and closes the one before, if it had no stop line)
        Header,  // the header line, before the run's first row
        Range,   // a range line, before the run's first row: the run's range texts
        Row,     // a data row inside a run
        Stop,    // closes the run
        Skipped, // a line that is none of the above where it stands
        TooLong, // a line longer than kLongestLine: skipped, and its bytes are not given
    };

    struct Event {
        Kind kind = Kind::Skipped;
        qint64 start = 0;       // the line's first byte in the file
        qint64 end = 0;         // just past its line end (the end of the file for a torn line)
        QByteArrayView line;    // without its line end; valid only while the event is handled
        bool inRun = false;     // the line lies inside a run (its start and stop lines too)
        bool clockBack = false; // a row whose minute is earlier than the row before it
        bool torn = false;      // the file's last line, which has no line end (yet)

        // Start and Stop: the test name as the operator typed it.
        QString testName() const;
        // Range: the eight range texts, channel 0 first.
        QStringList ranges() const;
        // Row: its stamp (RowStamp), and the eight reading fields as written (empty where
        // the row has fewer; fields past the tenth are left out).
        QByteArrayView stamp() const { return line.first(LogFormat::kStampLength); }
        std::array<QByteArrayView, kChannelCount> readings() const;
    };

    // A line longer than this, not counting its line end, cannot be one of the logger's.
    static constexpr qsizetype kLongestLine = 1 << 20;

    // A reader of bytes that begin at `offset` of the file, outside every run.
    explicit BlockReader(qint64 offset = 0)
        : m_fed(offset)
    {}
    // A reader of the bytes after `offset`, inside a run whose last row so far has
    // `lastStamp` (empty when it has none): for the lines appended to a run read before.
    static BlockReader insideRun(qint64 offset, QByteArrayView lastStamp);

    // Hands every whole line of the bytes to `handle` as an Event; an unfinished last line
    // waits for the bytes that end it.
    template <typename Handler> void feed(const char *data, qsizetype size, Handler &&handle);
    template <typename Handler> void feed(const QByteArray &bytes, Handler &&handle)
    {
        feed(bytes.constData(), bytes.size(), handle);
    }
    // The end of the file: an unfinished last line is handed on, torn and skipped.
    template <typename Handler> void finish(Handler &&handle);

    // One whole line without its line end, at [start, end) of the file, for a caller that
    // has split the lines itself.
    Event line(const char *text, qsizetype size, qint64 start, qint64 end);

    // Just past the last whole line; and just past all bytes fed.
    qint64 linesEnd() const { return m_fed - m_carryLength; }
    qint64 bytesFed() const { return m_fed; }
    bool inRun() const { return m_inRun; }

private:
    enum class SameDay { No, Row, RowBack };
    // Nearly every line of a big file is a row of the same day as the row before: such a
    // row needs only its time checked, here, without a call.
    SameDay sameDayRow(const char *text, qsizetype size);
    // The LFs among 64 bytes (or the `size` bytes left), as bits from the lowest.
    static quint64 lineEnds(const char *block, qsizetype size);
    static constexpr int kPrefetchBytes = 1024;
    void carry(const char *data, qsizetype size);
    Event carried(); // the carried line, ended by the LF just fed
    Event torn() const;
    Event classified(const char *text, qsizetype size, qint64 start, qint64 end);

    qint64 m_fed = 0;
    bool m_inRun = false;
    bool m_hasRows = false;
    std::array<char, LogFormat::kStampLength> m_lastStamp{};
    QByteArray m_carry;          // the start of an unfinished line, up to the longest line
    qsizetype m_carryLength = 0; // all of its bytes, kept or not
};

inline quint64 BlockReader::lineEnds(const char *block, qsizetype size)
{
    quint64 ends = 0;
#ifdef TC8018_LINE_ENDS_SSE2
    if (size >= 64) {
        // Fetched well ahead: the hardware's own look-ahead stops at each page's end.
        _mm_prefetch(block + kPrefetchBytes, _MM_HINT_T0);
        const __m128i lf = _mm_set1_epi8('\n');
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
            ends |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << (16 * i);
        }
        return ends;
    }
#endif
    const qsizetype n = size < 64 ? size : 64;
    for (qsizetype i = 0; i < n; ++i)
        ends |= quint64(block[i] == '\n') << i;
    return ends;
}

inline BlockReader::SameDay BlockReader::sameDayRow(const char *text, qsizetype size)
{
    // The date and its comma as the row before, then the time and a comma or the line's end.
    constexpr int kLength = RowStamp::kLength, kHour = RowStamp::kHourAt;
    constexpr int kMinute = RowStamp::kMinuteAt;
    if (!m_hasRows || !m_inRun || size < kLength || size > kLongestLine
        || (size > kLength && text[kLength] != ','))
        return SameDay::No;
    // Rows a few seconds apart share their minute: the stamp as the row before, compared
    // as two words of eight bytes.
    static_assert(kLength == 16);
    quint64 head = 0, lastHead = 0, tail = 0, lastTail = 0;
    std::memcpy(&head, text, 8);
    std::memcpy(&lastHead, m_lastStamp.data(), 8);
    std::memcpy(&tail, text + 8, 8);
    std::memcpy(&lastTail, m_lastStamp.data() + 8, 8);
    if (head == lastHead && tail == lastTail)
        return SameDay::Row;
    // The rest of the date up to its comma, four bytes after the first eight.
    constexpr int kDateRest = RowStamp::kDateEnd + 1 - 4;
    quint32 dateEnd = 0, lastDateEnd = 0;
    std::memcpy(&dateEnd, text + kDateRest, 4);
    std::memcpy(&lastDateEnd, m_lastStamp.data() + kDateRest, 4);
    if (head != lastHead || dateEnd != lastDateEnd || text[RowStamp::kColonAt] != ':')
        return SameDay::No;
    const unsigned h1 = unsigned(text[kHour] - '0'), h2 = unsigned(text[kHour + 1] - '0');
    const unsigned m1 = unsigned(text[kMinute] - '0'), m2 = unsigned(text[kMinute + 1] - '0');
    if (h1 > 2 || h2 > 9 || h1 * 10 + h2 > 23 || m1 > 5 || m2 > 9)
        return SameDay::No;
    // The time's five bytes compared as one big-endian number: digits sort as the times do.
    const auto timeKey = [](const char *stamp) {
        return (quint64(qFromBigEndian<quint32>(stamp + kHour)) << 8) | quint8(stamp[kLength - 1]);
    };
    const bool back = timeKey(text) < timeKey(m_lastStamp.data());
    std::memcpy(m_lastStamp.data() + kHour, text + kHour, kLength - kHour);
    return back ? SameDay::RowBack : SameDay::Row;
}

template <typename Handler>
void BlockReader::feed(const char *data, qsizetype size, Handler &&handle)
{
    const char *end = data + size;
    const char *p = data;
    if (m_carryLength > 0) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            carry(p, end - p);
            m_fed += size;
            return;
        }
        carry(p, lf - p + 1);
        m_fed += lf - p + 1;
        handle(carried());
        m_carry.clear();
        m_carryLength = 0;
        p = lf + 1;
    }
    const qint64 base = m_fed - (p - data); // the file offset of data[0]
    for (const char *block = p; block < end; block += 64) {
        for (quint64 ends = lineEnds(block, end - block); ends != 0; ends &= ends - 1) {
            const char *lf = block + qCountTrailingZeroBits(ends);
            const qsizetype n = LogFormat::textLength(p, lf - p);
            const qint64 start = base + (p - data), lineEnd = base + (lf - data) + 1;
            const SameDay row = sameDayRow(p, n);
            if (row != SameDay::No)
                handle(Event{Kind::Row, start, lineEnd, QByteArrayView(p, n), true,
                             row == SameDay::RowBack});
            else
                handle(line(p, n, start, lineEnd));
            p = lf + 1;
        }
    }
    if (p < end)
        carry(p, end - p);
    m_fed = base + size;
}

template <typename Handler> void BlockReader::finish(Handler &&handle)
{
    if (m_carryLength == 0)
        return;
    handle(torn());
    m_carry.clear();
    m_carryLength = 0;
}
