// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RangeUnits.h"

#include "format/LogFormat.h"

#include <QHash>

namespace {

// Turns a range text into the unit of its readings through one fixed table that both lookups
// share. A text must match a key exactly, spaces and case included. "Not Used" is a key with an
// empty unit, so unitForRange answers empty for it and for an unknown text alike; only
// isKnownRange tells the two apart.
const QHash<QString, QString> &units()
{
    // Built on the first call and constant afterwards; C++ runs this initialisation once even if
    // two threads arrive together.
    static const QHash<QString, QString> table{
        {QString::fromLatin1(LogFormat::kNotUsed), QString()},
        {QStringLiteral("+/- 15mV"), QStringLiteral("mV")},
        {QStringLiteral("+/- 50mV"), QStringLiteral("mV")},
        {QStringLiteral("+/- 100mV"), QStringLiteral("mV")},
        {QStringLiteral("+/- 500mV"), QStringLiteral("mV")},
        {QStringLiteral("+/- 1V"), QStringLiteral("V")},
        {QStringLiteral("+/- 2.5V"), QStringLiteral("V")},
        {QStringLiteral("+/- 20mA"), QStringLiteral("mA")},
        {QStringLiteral("Type J"), QStringLiteral("°C")},
        {QStringLiteral("Type K"), QStringLiteral("°C")},
        {QStringLiteral("Type T"), QStringLiteral("°C")},
        {QStringLiteral("Type E"), QStringLiteral("°C")},
        {QStringLiteral("Type R"), QStringLiteral("°C")},
        {QStringLiteral("Type S"), QStringLiteral("°C")},
        {QStringLiteral("Type B"), QStringLiteral("°C")},
        {QStringLiteral("Type N"), QStringLiteral("°C")},
        {QStringLiteral("Type C"), QStringLiteral("°C")},
    };
    return table;
}

} // namespace

QString unitForRange(const QString &rangeText)
{
    return units().value(rangeText);
}

bool isKnownRange(const QString &rangeText)
{
    return units().contains(rangeText);
}
