// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>

// The module's channels, Vin 0 to Vin 7: one reading field per channel in every data row.
inline constexpr int kChannelCount = 8;

// The texts and the line shapes of the log file format: the logger's writer and every
// reader of the files (the viewer, the publisher) take them from here, so they cannot
// drift apart.
namespace LogFormat {

constexpr char kLineEnd[] = "\r\n";
constexpr char kHeaderLine[] = "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7";
constexpr char kStartPrefix[] = "Start,";
constexpr char kStopPrefix[] = "Stop,";
// The range line: two empty fields under Date and Time, then the eight range texts.
constexpr char kRangePrefix[] = ",,";
// The range text of a channel that is not scanned; its reading field stays empty.
constexpr char kNotUsed[] = "Not Used";
// A data row begins with its stamp (RowStamp).
constexpr int kStampLength = 16;
// More fields than typed range texts could make: a line of another program that starts
// with two commas.
constexpr int kMostRangeFields = 256;

// A line ends at its LF; the CR the writer puts before it belongs to the line end, and a
// line without one (a file edited elsewhere) is read the same. The length of the text of
// a line whose `size` bytes come before its LF.
inline qsizetype textLength(const char *line, qsizetype size)
{
    return size > 0 && line[size - 1] == '\r' ? size - 1 : size;
}

// The lines of a block other than its rows, by their text without the line end.
enum class Shape { Start, Stop, Header, Range, Other };

inline Shape shapeOf(const char *line, qsizetype size)
{
    const auto startsWith = [line, size](const char *prefix) {
        const qsizetype length = qsizetype(std::strlen(prefix));
        return size >= length && std::memcmp(line, prefix, size_t(length)) == 0;
    };
    if (size == 0)
        return Shape::Other;
    if (line[0] == 'S') {
        if (startsWith(kStartPrefix))
            return Shape::Start;
        if (startsWith(kStopPrefix))
            return Shape::Stop;
        return Shape::Other;
    }
    if (line[0] == ',') {
        if (!startsWith(kRangePrefix))
            return Shape::Other;
        const auto commas = std::count(line, line + size, ',');
        return commas - 1 <= kMostRangeFields ? Shape::Range : Shape::Other;
    }
    const qsizetype headerLength = qsizetype(sizeof kHeaderLine - 1);
    if (size == headerLength && std::memcmp(line, kHeaderLine, size_t(size)) == 0)
        return Shape::Header;
    return Shape::Other;
}

// Whether the bytes are one run's start block and nothing else: its Start line, the
// header line and the range line, each with its line end.
inline bool isOnlyAStartBlock(const char *text, qsizetype size)
{
    constexpr Shape kBlock[] = {Shape::Start, Shape::Header, Shape::Range};
    const char *p = text;
    const char *end = text + size;
    for (const Shape shape : kBlock) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf || shapeOf(p, textLength(p, lf - p)) != shape)
            return false;
        p = lf + 1;
    }
    return p == end;
}

} // namespace LogFormat
