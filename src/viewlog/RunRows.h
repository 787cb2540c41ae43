// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QVector>

#include <array>
#include <iterator>
#include <optional>
#include <utility>

// One data row as texts: its date and time as written, and the eight readings as the
// module sent them (empty where the row had fewer fields).
struct RunRow {
    QByteArray stamp;       // "MM/DD/YYYY,HH:MM"
    qint64 minuteMsecs = 0; // the row's minute in local time, milliseconds since the epoch
    std::array<QByteArray, kChannelCount> readings;
};

// The rows of one run as columns: per row its written minute and its moment; per reading a
// float (NaN where it is not a number) and a byte naming the shape its text was written in
// ("+0025.0": a plus sign, four digits, a mark and one decimal), from which the text comes
// back byte for byte. A text no shape rebuilds (not a number, or more digits than the float
// holds) is kept in one shared buffer. About 48 bytes a row.
class RunRows {
public:
    struct Field {
        const char *text = nullptr;
        qsizetype size = 0;
    };
    using Fields = std::array<Field, kChannelCount>;

    qsizetype size() const { return m_minute.size(); }
    bool isEmpty() const { return m_minute.isEmpty(); }
    void reserve(qsizetype rows);

    // `stamp` is the row's first LogFormat::kStampLength bytes.
    void append(const char *stamp, qint64 minuteMsecs, const Fields &readings);
    void append(const RunRow &row);
    void appendRow(const RunRows &from, qsizetype row);

    // The row as texts, for code that takes one row at a time.
    RunRow at(qsizetype row) const;
    RunRow operator[](qsizetype row) const { return at(row); }
    RunRow first() const { return at(0); }
    RunRow last() const { return at(size() - 1); }

    QByteArray stamp(qsizetype row) const;
    // The time written, counted as if the local time were UTC.
    qint64 writtenMsecs(qsizetype row) const;
    bool sameMinuteAsBefore(qsizetype row) const;
    // The row is of the second pass of a repeated time: a clock was set back before it, and
    // its time is not after the latest the run wrote ahead of that (the hour repeated when
    // the clocks go back, the minutes a corrected clock repeats), as the chart's "again".
    bool writtenBefore(qsizetype row) const;
    qint64 minuteMsecs(qsizetype row) const;
    float value(qsizetype row, int channel) const { return m_values[size_t(channel)][row]; }
    // A channel's readings in row order, NaN for a gap; shares its storage.
    const QVector<float> &values(int channel) const { return m_values[size_t(channel)]; }
    QByteArray reading(qsizetype row, int channel) const;
    // The reading as readingValue() gives it from its text: none where it is not a number.
    std::optional<double> number(qsizetype row, int channel) const;
    // Digits after the decimal mark as written.
    int decimals(qsizetype row, int channel) const;
    // Appends the reading as plainNumber() gives it, with `decimalMark` for its mark.
    void appendPlainNumber(QByteArray &out, qsizetype row, int channel, char decimalMark) const;
    // The same into `text`, which has room for kMostPlainBytes: the bytes written, or -1
    // for a reading whose text is kept (use appendPlainNumber()).
    static constexpr int kMostPlainBytes = 48;
    int writePlainNumber(char *text, qsizetype row, int channel, char decimalMark) const;
    // Appends "YYYY-MM-DD?HH:MM" with `between` for the "?".
    void appendIsoMinute(QByteArray &out, qsizetype row, char between) const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = RunRow;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = RunRow;
        const_iterator(const RunRows *rows, qsizetype row)
            : m_rows(rows)
            , m_row(row)
        {}
        RunRow operator*() const { return m_rows->at(m_row); }
        const_iterator &operator++()
        {
            ++m_row;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return m_row != other.m_row; }
        bool operator==(const const_iterator &other) const { return m_row == other.m_row; }

    private:
        const RunRows *m_rows;
        qsizetype m_row;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Shape {
        char sign = 0;        // '+', '-' or none
        quint8 intDigits = 0; // digits before the mark, leading zeros counted
        quint8 decimals = 0;
        bool mark = false;
        bool operator==(const Shape &o) const
        {
            return sign == o.sign && intDigits == o.intDigits && decimals == o.decimals
                   && mark == o.mark;
        }
    };
    static constexpr quint8 kEmpty = 0;
    static constexpr quint8 kKept = 255;                   // the text is in m_keptBytes
    static constexpr int kCellsPerRow = kChannelCount + 1; // the readings, then the stamp
    struct Kept {
        qint64 cell = 0;
        qint64 offset = 0;
        qint32 size = 0;
    };

    void appendStamp(const char *stamp, qsizetype length, qint64 minuteMsecs);
    void appendReadings(const Fields &readings);
    quint8 shapeCode(const Shape &shape);
    void keep(qsizetype row, int cell, const char *text, qsizetype size);
    const Kept *kept(qsizetype row, int cell) const;
    QByteArray keptText(const Kept &k) const { return m_keptBytes.mid(k.offset, k.size); }
    static quint64 mantissa(float value, int decimals);

    qint64 m_baseMinute = 0; // of the first row; rows keep theirs as a difference
    QVector<qint32> m_minute;
    QVector<qint32> m_offsetMsecs; // written time minus the moment: the local time's offset
    std::array<QVector<float>, kChannelCount> m_values;
    std::array<QVector<quint8>, kChannelCount> m_shapes;
    QVector<Shape> m_shapeTable; // code n is m_shapeTable[n - 1]
    std::array<quint8, kChannelCount> m_lastCode{};
    QVector<Kept> m_kept; // in cell order
    QByteArray m_keptBytes;
    QVector<std::pair<qint64, qint64>> m_oddMoments; // row and moment, where no offset holds it
    // The first row after each clock-back, and the latest minute written before it.
    QVector<std::pair<qsizetype, qint32>> m_setBacks;
    qint32 m_highestMinute = 0;
    std::array<char, LogFormat::kStampLength> m_lastStamp{};
    qint64 m_lastMoment = 0;
};
