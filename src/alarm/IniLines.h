// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QStringList>

// What the INI reader passes over in silence: a line that is neither a section, a key,
// a comment nor blank, and a key given twice in one section (the last would win).
namespace IniLines {

// "line 4: \"warningHigh 180\" is not a key = value, a [section] or a ; comment"
QStringList problems(const QByteArray &text);

} // namespace IniLines
