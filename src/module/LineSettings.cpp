// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/LineSettings.h"

#include <QStringList>

// Parses a comma-separated text into checked line settings and words such settings for messages.
// The fields are taken in order and the first bad one ends the parse with no value, so a caller
// gets four accepted settings or nothing. Spaces around a field and the case of the parity letter
// don't matter: " 9600, N,8,1" gives 9600 baud, no parity, 8 data bits and 1 stop bit.
std::optional<LineSettings> LineSettings::fromText(const QString &text)
{
    const QStringList fields = text.trimmed().split(QLatin1Char(','));
    // split() keeps empty fields, so an empty text counts as one field and "9600,n,8,1," as five;
    // both are refused.
    if (fields.size() != 4)
        return std::nullopt;

    LineSettings settings;
    bool ok = false;
    settings.baudRate = fields[0].trimmed().toInt(&ok);
    // Any positive rate that fits an int passes, 12345 too; whether the device can run at it shows
    // only when the port is set up.
    if (!ok || settings.baudRate <= 0)
        return std::nullopt;

    const QString parity = fields[1].trimmed().toLower();
    if (parity == QLatin1String("n"))
        settings.parity = Parity::None;
    else if (parity == QLatin1String("e"))
        settings.parity = Parity::Even;
    else if (parity == QLatin1String("o"))
        settings.parity = Parity::Odd;
    else if (parity == QLatin1String("m"))
        settings.parity = Parity::Mark;
    else if (parity == QLatin1String("s"))
        settings.parity = Parity::Space;
    else
        return std::nullopt;

    const int dataBits = fields[2].trimmed().toInt(&ok);
    if (!ok || dataBits < 5 || dataBits > 8)
        return std::nullopt;
    settings.dataBits = dataBits;

    const QString stopBits = fields[3].trimmed();
    // Compared as text, not as a number, so "1.0" is refused.
    if (stopBits == QLatin1String("1"))
        settings.stopBits = StopBits::One;
    else if (stopBits == QLatin1String("1.5"))
        settings.stopBits = StopBits::OneAndHalf;
    else if (stopBits == QLatin1String("2"))
        settings.stopBits = StopBits::Two;
    else
        return std::nullopt;

    return settings;
}

QString LineSettings::description() const
{
    // Parity::None keeps this starting value.
    const char *parityName = "no";
    switch (parity) {
    case Parity::Even:
        parityName = "even";
        break;
    case Parity::Odd:
        parityName = "odd";
        break;
    case Parity::Mark:
        parityName = "mark";
        break;
    case Parity::Space:
        parityName = "space";
        break;
    case Parity::None:
        break;
    }
    const char *stopBitsText = stopBits == StopBits::One          ? "1 stop bit"
                               : stopBits == StopBits::OneAndHalf ? "1.5 stop bits"
                                                                  : "2 stop bits";
    return QStringLiteral("%1 baud, %2 data bits, %3 parity, %4")
        .arg(baudRate)
        .arg(dataBits)
        .arg(QLatin1String(parityName), QLatin1String(stopBitsText));
}

bool LineSettings::operator==(const LineSettings &other) const
{
    // A new field must be added here as well, or settings that differ only in it would compare
    // equal.
    return baudRate == other.baudRate && parity == other.parity && dataBits == other.dataBits
           && stopBits == other.stopBits;
}
