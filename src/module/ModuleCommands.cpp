// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/ModuleCommands.h"

#include "format/LogFormat.h"

#include <array>
#include <utility>

namespace ModuleCommands {
namespace {

// Stateless helpers for the module's text protocol: they build commands, inspect received bytes
// and look up range selections. The list of selections and the code lookup share one table, so a
// text taken from the list always finds its code.
constexpr char kCarriageReturn = '\r';
constexpr int kReplyTail = 8; // a 7-character value and its CR
constexpr int kValueLength = 7;

struct InputType {
    const char *selection;
    const char *code;
};

// Code "05" stands in two rows, so a code can't be turned back into a selection. The size must
// match the rows: spare entries would hold null pointers.
constexpr std::array<InputType, 17> kInputTypes{{
    {LogFormat::kNotUsed, "05"},
    {"+/- 15mV", "00"},
    {"+/- 50mV", "01"},
    {"+/- 100mV", "02"},
    {"+/- 500mV", "03"},
    {"+/- 1V", "04"},
    {"+/- 2.5V", "05"},
    {"+/- 20mA", "06"},
    {"Type J", "0E"},
    {"Type K", "0F"},
    {"Type T", "10"},
    {"Type E", "11"},
    {"Type R", "12"},
    {"Type S", "13"},
    {"Type B", "14"},
    {"Type N", "15"},
    {"Type C", "16"},
}};

} // namespace

QByteArray configurationCommand(const QString &typeCode, const QString &baudCode)
{
    // Starting from a QByteArray makes each + join bytes. Type "0F" with baud code "06" gives
    // "%01010F0600" and CR.
    return QByteArray("%") + kModuleAddress + kModuleAddress + typeCode.toLatin1()
           + baudCode.toLatin1() + "00" + kCarriageReturn;
}

QByteArray readCommand(int channel)
{
    // The channel is neither checked nor padded: 3 gives "#013", but 10 would give two digits.
    return QByteArray("#") + kModuleAddress + QByteArray::number(channel) + kCarriageReturn;
}

bool acknowledgesConfiguration(const QByteArray &received)
{
    return received.contains(QByteArray("!") + kModuleAddress + kCarriageReturn);
}

QByteArray readingFrom(const QByteArray &received)
{
    // From ">+025.12" and CR, right() keeps "+025.12" and CR, and left() drops the CR. Shorter
    // input isn't refused: "!01" and CR comes back whole.
    return received.right(kReplyTail).left(kValueLength);
}

const QStringList &selectionTexts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (const InputType &type : kInputTypes)
            list << QString::fromLatin1(type.selection);
        return list;
    }();
    return texts;
}

std::optional<QString> typeCodeFor(const QString &selection)
{
    for (const InputType &type : kInputTypes) {
        if (selection == QLatin1String(type.selection))
            return QString::fromLatin1(type.code);
    }
    return std::nullopt;
}

} // namespace ModuleCommands
