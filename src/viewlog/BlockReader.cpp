// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/BlockReader.h"

#include "viewlog/LogLines.h"

#include <QDate>

#include <algorithm>

namespace {

constexpr qsizetype kStartPrefixLength = qsizetype(sizeof LogFormat::kStartPrefix - 1);
constexpr qsizetype kStopPrefixLength = qsizetype(sizeof LogFormat::kStopPrefix - 1);
constexpr qsizetype kRangePrefixLength = qsizetype(sizeof LogFormat::kRangePrefix - 1);
constexpr qsizetype kHeaderLength = qsizetype(sizeof LogFormat::kHeaderLine - 1);

enum class Shape { Start, Stop, Header, Range, Row, Other };

bool startsWith(const char *line, qsizetype size, const char *prefix, qsizetype length)
{
    return size >= length && std::memcmp(line, prefix, size_t(length)) == 0;
}

inline int digit(char c)
{
    return (c >= '0' && c <= '9') ? c - '0' : -1;
}

inline int twoDigits(const char *p)
{
    const int a = digit(p[0]), b = digit(p[1]);
    return (a < 0 || b < 0) ? -1 : a * 10 + b;
}

// For a line whose first eleven bytes ("MM/DD/YYYY,") are those of a row: whether the rest
// makes it a row.
bool isRowTime(const char *line, qsizetype size)
{
    if (size < LogFormat::kStampLength || line[13] != ':')
        return false;
    if (size > LogFormat::kStampLength && line[LogFormat::kStampLength] != ',')
        return false;
    const int hour = twoDigits(line + 11), minute = twoDigits(line + 14);
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

bool isRow(const char *line, qsizetype size)
{
    if (size < LogFormat::kStampLength || line[2] != '/' || line[5] != '/' || line[10] != ',')
        return false;
    if (!isRowTime(line, size))
        return false;
    const int month = twoDigits(line), day = twoDigits(line + 3);
    const int century = twoDigits(line + 6), year = twoDigits(line + 8);
    if (century < 0 || year < 0)
        return false;
    return QDate::isValid(century * 100 + year, month, day);
}

Shape shapeOf(const char *line, qsizetype size)
{
    if (size == 0)
        return Shape::Other;
    const char first = line[0];
    if (first >= '0' && first <= '9')
        return isRow(line, size) ? Shape::Row : Shape::Other;
    if (first == 'S') {
        if (startsWith(line, size, LogFormat::kStartPrefix, kStartPrefixLength))
            return Shape::Start;
        if (startsWith(line, size, LogFormat::kStopPrefix, kStopPrefixLength))
            return Shape::Stop;
        return Shape::Other;
    }
    if (first == ',') {
        if (!startsWith(line, size, LogFormat::kRangePrefix, kRangePrefixLength))
            return Shape::Other;
        // Another program's line that starts with two commas can hold more fields than
        // any typed range texts could make.
        const auto commas = std::count(line, line + size, ',');
        return commas - 1 <= LogLines::kMostRangeFields ? Shape::Range : Shape::Other;
    }
    if (size == kHeaderLength && std::memcmp(line, LogFormat::kHeaderLine, size_t(size)) == 0)
        return Shape::Header;
    return Shape::Other;
}

// Whether stamp a is an earlier minute than stamp b ("MM/DD/YYYY,HH:MM" both).
bool earlier(const char *a, const char *b)
{
    static constexpr struct {
        int at, length;
    } kFields[] = {{6, 4}, {0, 2}, {3, 2}, {11, 2}, {14, 2}}; // year, month, day, hour, minute
    for (const auto &field : kFields) {
        const int order = std::memcmp(a + field.at, b + field.at, size_t(field.length));
        if (order != 0)
            return order < 0;
    }
    return false;
}

} // namespace

QString BlockReader::Event::testName() const
{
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
    m_carryLength += size;
}

BlockReader::Event BlockReader::carried()
{
    const qint64 start = m_fed - m_carryLength;
    qsizetype size = m_carryLength - 1; // without the LF
    if (size > 0 && size <= m_carry.size() && m_carry[size - 1] == '\r')
        --size;
    if (size > kLongestLine)
        return {Kind::TooLong, start, m_fed, {}, m_inRun};
    return line(m_carry.constData(), size, start, m_fed);
}

BlockReader::Event BlockReader::torn() const
{
    const qint64 start = m_fed - m_carryLength;
    if (m_carryLength > kLongestLine)
        return {Kind::TooLong, start, m_fed, {}, m_inRun, false, true};
    return {Kind::Skipped, start, m_fed, QByteArrayView(m_carry), m_inRun, false, true};
}

BlockReader::Event BlockReader::line(const char *text, qsizetype size, qint64 start, qint64 end)
{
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
    Event event{Kind::Skipped, start, end, QByteArrayView(text, size), m_inRun};
    switch (shapeOf(text, size)) {
    case Shape::Start:
        event.kind = Kind::Start;
        event.inRun = true;
        m_inRun = true;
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
            event.clockBack = m_hasRows && earlier(text, m_lastStamp.data());
            std::memcpy(m_lastStamp.data(), text, LogFormat::kStampLength);
            m_hasRows = true;
        }
        break;
    case Shape::Other:
        break;
    }
    return event;
}
