// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The two commands the logger sends to the module, the way a reading is cut out of
// what came back, and the table from a channel's range selection to its input type code.
namespace ModuleCommands {

inline constexpr char kModuleAddress[] = "01";

// "%0101" + type code + baud code + "00" + CR. The type code goes in unchanged, so an
// empty one gives a command two characters shorter.
QByteArray configurationCommand(const QString &typeCode, const QString &baudCode);

// "#01" + the channel digit + CR.
QByteArray readCommand(int channel);

// Whether the module's acknowledgement of a configuration command, "!01" + CR, stands in
// what was received.
bool acknowledgesConfiguration(const QByteArray &received);

// The first 7 of the last 8 received characters: the reply ">value" + CR ends the buffer,
// whatever stands before it (the configuration acknowledgement, a late reply, noise).
QByteArray readingFrom(const QByteArray &received);

// The range selection texts in the order the channel lists show them.
const QStringList &selectionTexts();

// The input type code of a selection text; none for a text outside the table.
// The comparison is exact and case-sensitive.
std::optional<QString> typeCodeFor(const QString &selection);

} // namespace ModuleCommands
