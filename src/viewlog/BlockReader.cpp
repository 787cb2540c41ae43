// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/BlockReader.h"

#include "viewlog/LogLines.h"

#include <algorithm>

namespace {

// Turns single lines into run events and cuts the texts out of them. line() tries the inline
// sameDayRow() first and leaves the rest to classified(), which keeps m_inRun, m_hasRows and
// m_lastStamp up to date. A line split between two pieces is gathered by carry() and handed on by
// carried(), or by torn() when the file ends first. Events only view the bytes fed or m_carry, so
// they hold until either changes.
constexpr qsizetype kStartPrefixLength = qsizetype(sizeof LogFormat::kStartPrefix - 1);
constexpr qsizetype kStopPrefixLength = qsizetype(sizeof LogFormat::kStopPrefix - 1);
constexpr qsizetype kRangePrefixLength = qsizetype(sizeof LogFormat::kRangePrefix - 1);

enum class Shape { Start, Stop, Header, Range, Row, Other };

// A row: its stamp, then a comma or the line's end.
bool isRow(const char *line, qsizetype size)
{
    // A line of just the 16 stamp bytes passes; a 17th byte must be a comma.
    if (size > RowStamp::kLength && line[RowStamp::kLength] != ',')
        return false;
    return RowStamp::read(line, size).has_value();
}

Shape shapeOf(const char *line, qsizetype size)
{
    // A leading digit settles the matter: such a line is a row or nothing, and skips the prefix
    // tests.
    if (size > 0 && line[0] >= '0' && line[0] <= '9')
        return isRow(line, size) ? Shape::Row : Shape::Other;
    switch (LogFormat::shapeOf(line, size)) {
    case LogFormat::Shape::Start:
        return Shape::Start;
    case LogFormat::Shape::Stop:
        return Shape::Stop;
    case LogFormat::Shape::Header:
        return Shape::Header;
    case LogFormat::Shape::Range:
        return Shape::Range;
    case LogFormat::Shape::Other:
        break;
    }
    return Shape::Other;
}

} // namespace

QString BlockReader::Event::testName() const
{
    // The prefix is cut off unchecked, so this holds for Start and Stop events only.
    const qsizetype prefix = kind == Kind::Stop ? kStopPrefixLength : kStartPrefixLength;
    return LogLines::decodeText(line.data() + prefix, line.size() - prefix);
}

QStringList BlockReader::Event::ranges() const
{
    return LogLines::recoverRanges(line.sliced(kRangePrefixLength).toByteArray());
}

std::array<QByteArrayView, kChannelCount> BlockReader::Event::readings() const
{
    std::array<QByteArrayView, kChannelCount> fields;
    const char *p = line.data() + LogFormat::kStampLength;
    const char *end = line.data() + line.size();
    // Each turn begins on a comma: ",1.5,,2" after the stamp gives "1.5", an empty field and "2",
    // and the fields left stay empty.
    for (int c = 0; c < kChannelCount && p < end; ++c) {
        ++p; // the comma before the field
        const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        const char *fieldEnd = comma ? comma : end;
        fields[size_t(c)] = QByteArrayView(p, fieldEnd - p);
        p = fieldEnd;
    }
    return fields;
}

BlockReader BlockReader::insideRun(qint64 offset, QByteArrayView lastStamp)
{
    BlockReader reader(offset);
    reader.m_inRun = true;
    // Without a full stamp the run counts as having no rows, so header and range lines are still
    // taken.
    if (lastStamp.size() == LogFormat::kStampLength) {
        reader.m_hasRows = true;
        std::memcpy(reader.m_lastStamp.data(), lastStamp.data(), size_t(LogFormat::kStampLength));
    }
    return reader;
}

void BlockReader::carry(const char *data, qsizetype size)
{
    // Kept up to the longest line and its line end; past that only counted.
    const qsizetype kept = kLongestLine + 2;
    if (m_carryLength <= kept)
        m_carry.append(data, std::min(size, kept - m_carryLength));
    // Counts the dropped bytes too, since the line's start offset is worked out from this length.
    m_carryLength += size;
}

BlockReader::Event BlockReader::carried()
{
    // feed() has already moved m_fed past the LF: with 120 bytes fed and 20 carried, the line
    // starts at 100.
    const qint64 start = m_fed - m_carryLength;
    qsizetype size = m_carryLength - 1; // without the LF
    // If bytes were dropped, the text is incomplete and its line end can't be looked at; the size
    // is then over the limit anyway.
    if (size <= m_carry.size())
        size = LogFormat::textLength(m_carry.constData(), size);
    if (size > kLongestLine)
        return {Kind::TooLong, start, m_fed, {}, m_inRun};
    return line(m_carry.constData(), size, start, m_fed);
}

BlockReader::Event BlockReader::torn() const
{
    const qint64 start = m_fed - m_carryLength;
    if (m_carryLength > kLongestLine)
        return {Kind::TooLong, start, m_fed, {}, m_inRun, false, true};
    // Skipped even if it looks like a row, and the run's state stays as it was.
    return {Kind::Skipped, start, m_fed, QByteArrayView(m_carry), m_inRun, false, true};
}

BlockReader::Event BlockReader::line(const char *text, qsizetype size, qint64 start, qint64 end)
{
    // A No changes nothing in the reader, so it does no harm that feed() has asked the same before
    // calling here.
    const SameDay row = sameDayRow(text, size);
    if (row != SameDay::No)
        return {Kind::Row, start, end, QByteArrayView(text, size), true, row == SameDay::RowBack};
    if (size > kLongestLine)
        return {Kind::TooLong, start, end, {}, m_inRun};
    return classified(text, size, start, end);
}

BlockReader::Event BlockReader::classified(const char *text, qsizetype size, qint64 start,
                                           qint64 end)
{
    // inRun is taken before the switch, so a stop line still counts as inside the run it closes.
    Event event{Kind::Skipped, start, end, QByteArrayView(text, size), m_inRun};
    switch (shapeOf(text, size)) {
    case Shape::Start:
        event.kind = Kind::Start;
        event.inRun = true;
        m_inRun = true;
        // Lets the new run take header and range lines, and keeps its first row from being
        // compared with the run before.
        m_hasRows = false;
        break;
    case Shape::Stop:
        if (m_inRun) {
            event.kind = Kind::Stop;
            m_inRun = false;
        }
        break;
    case Shape::Header:
        if (m_inRun && !m_hasRows)
            event.kind = Kind::Header;
        break;
    case Shape::Range:
        if (m_inRun && !m_hasRows)
            event.kind = Kind::Range;
        break;
    case Shape::Row:
        if (m_inRun) {
            event.kind = Kind::Row;
            // Compared before the stamp is overwritten: after 10:05, a row at 10:03 is marked, and
            // the next row is measured against 10:03.
            event.clockBack = m_hasRows && RowStamp::earlier(text, m_lastStamp.data());
            std::memcpy(m_lastStamp.data(), text, LogFormat::kStampLength);
            m_hasRows = true;
        }
        break;
    case Shape::Other:
        break;
    }
    return event;
}
