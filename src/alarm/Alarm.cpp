// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/Alarm.h"

// Turns an alarm's fields into the texts shown to users and into the key that ties it to its
// stored acknowledgement. what() and key() are both built from kindText() and levelText().
QString Alarm::levelText() const
{
    return level == Level::Critical ? QStringLiteral("critical") : QStringLiteral("warning");
}

QString Alarm::what() const
{
    if (kind != Kind::NotANumber && kind != Kind::Stale)
        return levelText() + ' ' + kindText();
    return kindText();
}

QString Alarm::kindText() const
{
    switch (kind) {
    case Kind::Low:
        return QStringLiteral("low");
    case Kind::High:
        return QStringLiteral("high");
    case Kind::RateLow:
        return QStringLiteral("rate of fall");
    case Kind::RateHigh:
        return QStringLiteral("rate of rise");
    case Kind::NotANumber:
        return QStringLiteral("not a number");
    case Kind::Stale:
        break;
    }
    return QStringLiteral("no new row");
}

QString Alarm::channelText() const
{
    return channel < 0 ? QStringLiteral("run") : QStringLiteral("Vin %1").arg(channel);
}

// Stored acknowledgements are found by this text, so rewording a kind or level would orphan them.
// Channel 2, "rate of rise", warning, row 12 gives "2/rate-of-rise/warning/12".
QString Alarm::key() const
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(channel)
        .arg(kindText(), levelText())
        .arg(startRow)
        .replace(QLatin1Char(' '), QLatin1Char('-'));
}
