// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstring>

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
        // Row: "MM/DD/YYYY,HH:MM", and the eight reading fields as written (empty where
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
    const qint64 base = m_fed - (p - data);
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            carry(p, end - p);
            break;
        }
        qsizetype n = lf - p;
        if (n > 0 && p[n - 1] == '\r')
            --n;
        handle(line(p, n, base + (p - data), base + (lf - data) + 1));
        p = lf + 1;
    }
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
