// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/Readings.h"

#include <cmath>

// Checks a reading character by character, and on that check builds its two conversions, one to
// tidied text and one to a double, which both refuse whatever fails it.
bool isNumericReading(const QByteArray &reading)
{
    qsizetype i = 0;
    const qsizetype n = reading.size();
    if (i < n && (reading[i] == '+' || reading[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && reading[i] >= '0' && reading[i] <= '9')
        ++i, ++digits;
    if (i < n && reading[i] == '.') {
        ++i;
        while (i < n && reading[i] >= '0' && reading[i] <= '9')
            ++i, ++digits;
    }
    // A lone sign or point has no digits and fails; so does a number with anything after it, such
    // as "1e5".
    return digits > 0 && i == n;
}

QByteArray plainNumber(const QByteArray &reading)
{
    if (!isNumericReading(reading))
        return QByteArray();
    QByteArray text = reading;
    QByteArray sign;
    if (text.startsWith('+') || text.startsWith('-')) {
        if (text[0] == '-')
            sign = "-";
        text.remove(0, 1);
    }
    // Stops at the last digit before the point or the end: "0000" becomes "0" and "000.5" becomes
    // "0.5".
    qsizetype zeros = 0;
    while (zeros + 1 < text.size() && text[zeros] == '0' && text[zeros + 1] != '.')
        ++zeros;
    text.remove(0, zeros);
    // ".5" becomes "0.5".
    if (text.startsWith('.'))
        text.prepend('0');
    return sign + text;
}

std::optional<double> readingValue(const QByteArray &reading)
{
    if (!isNumericReading(reading))
        return std::nullopt;
    // More digits than a double holds is not a value to draw (Qt gives 0 for it).
    bool ok = false;
    const double value = reading.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
