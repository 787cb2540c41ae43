// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstring>
#include <optional>

// The date and minute at the head of every data row, "MM/DD/YYYY,HH:MM": the local time
// the row was logged at, with no seconds and no offset. The writer and every reader of
// the files write and read it here.
struct RowStamp {
    static constexpr int kLength = LogFormat::kStampLength;
    // Where each field starts, and how many digits it has.
    static constexpr int kMonthAt = 0, kDayAt = 3, kYearAt = 6, kHourAt = 11, kMinuteAt = 14;
    // The date's last digit and the comma before the time; the time's colon.
    static constexpr int kDateEnd = 10, kColonAt = 13;

    int year = 0, month = 0, day = 0, hour = 0, minute = 0;

    static RowStamp at(const QDate &date, const QTime &time)
    {
        return {date.year(), date.month(), date.day(), time.hour(), time.minute()};
    }
    static RowStamp at(const QDateTime &when) { return at(when.date(), when.time()); }

    // The stamp at the start of `text`, or nothing when its first kLength bytes are not a
    // stamp the logger writes: a real date, an hour below 24 and a minute below 60.
    static std::optional<RowStamp> read(const char *text, qsizetype size)
    {
        if (size < kLength || !hasSeparators(text))
            return std::nullopt;
        RowStamp stamp;
        if (!digits(text + kMonthAt, 2, &stamp.month) || !digits(text + kDayAt, 2, &stamp.day)
            || !digits(text + kYearAt, 4, &stamp.year) || !digits(text + kHourAt, 2, &stamp.hour)
            || !digits(text + kMinuteAt, 2, &stamp.minute) || stamp.hour > 23 || stamp.minute > 59
            || !QDate::isValid(stamp.year, stamp.month, stamp.day))
            return std::nullopt;
        return stamp;
    }
    static std::optional<RowStamp> read(const QByteArray &text)
    {
        return read(text.constData(), text.size());
    }
    // The fields of a stamp read() has already taken, without judging them again: the
    // readers' path for row after row.
    static RowStamp readChecked(const char *text)
    {
        const auto number = [text](int at, int count) {
            int n = 0;
            for (int i = at; i < at + count; ++i)
                n = n * 10 + (text[i] - '0');
            return n;
        };
        return {number(kYearAt, 4), number(kMonthAt, 2), number(kDayAt, 2), number(kHourAt, 2),
                number(kMinuteAt, 2)};
    }
    // "YYYY-MM-DDTHH:MM" of a stamp as the file holds it, its bytes moved and not judged;
    // empty when it is shorter than a stamp.
    static QString isoMinute(const QByteArray &text)
    {
        if (text.size() < kLength)
            return QString();
        return QString::fromLatin1(text.mid(kYearAt, 4) + '-' + text.mid(kMonthAt, 2) + '-'
                                   + text.mid(kDayAt, 2) + 'T'
                                   + text.mid(kHourAt, kLength - kHourAt));
    }

    // Whether the "/", "/", "," and ":" of a stamp stand where they do in one.
    static bool hasSeparators(const char *text)
    {
        return text[kDayAt - 1] == '/' && text[kYearAt - 1] == '/' && text[kDateEnd] == ','
               && text[kColonAt] == ':';
    }

    // Whether stamp a is an earlier minute than stamp b, both as the file holds them.
    static bool earlier(const char *a, const char *b)
    {
        static constexpr struct {
            int at, length;
        } kFields[] = {{kYearAt, 4}, {kMonthAt, 2}, {kDayAt, 2}, {kHourAt, 2}, {kMinuteAt, 2}};
        for (const auto &field : kFields) {
            const int order = std::memcmp(a + field.at, b + field.at, size_t(field.length));
            if (order != 0)
                return order < 0;
        }
        return false;
    }

    QDate date() const { return QDate(year, month, day); }
    QTime time() const { return QTime(hour, minute); }

    // "MM/DD/YYYY" and "HH:MM", the row's first two fields.
    QString dateText() const { return QString::asprintf("%02d/%02d/%04d", month, day, year); }
    QString timeText() const { return QString::asprintf("%02d:%02d", hour, minute); }
    QByteArray text() const { return (dateText() + QLatin1Char(',') + timeText()).toLatin1(); }
    // Writes the kLength bytes of the stamp at `out`.
    void writeTo(char *out) const
    {
        writeDigits(out + kMonthAt, month, 2);
        out[kDayAt - 1] = '/';
        writeDigits(out + kDayAt, day, 2);
        out[kYearAt - 1] = '/';
        writeDigits(out + kYearAt, year, 4);
        out[kDateEnd] = ',';
        writeDigits(out + kHourAt, hour, 2);
        out[kColonAt] = ':';
        writeDigits(out + kMinuteAt, minute, 2);
    }

private:
    static bool digits(const char *p, int count, int *value)
    {
        int v = 0;
        for (int i = 0; i < count; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
            v = v * 10 + (p[i] - '0');
        }
        *value = v;
        return true;
    }
    static void writeDigits(char *at, int value, int count)
    {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            at[i] = char('0' + value % 10);
    }
};
