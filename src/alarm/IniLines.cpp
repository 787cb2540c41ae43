// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/IniLines.h"

#include <QHash>

namespace IniLines {

// Scans the raw text of an INI file once, top to bottom, and returns a message for each line it
// cannot place or that repeats a key. The current section and the keys seen so far carry from line
// to line, so a key belongs to the last section header above it.
QStringList problems(const QByteArray &text)
{
    QStringList found;
    QByteArray section;
    QHash<QByteArray, int> seen; // "section/key" to the line that set it
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int number = i + 1;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // A line such as "=5" has no key and is reported; "a=b=c" splits at the first sign, giving
        // the key a.
        const QByteArray key = equals > 0 ? line.left(equals).trimmed() : QByteArray();
        if (key.isEmpty()) {
            found << QStringLiteral("line %1: \"%2\" is not a key = value, a [section] or a ; "
                                    "comment")
                         .arg(number)
                         .arg(QString::fromUtf8(line));
            continue;
        }
        const QByteArray where = section + '/' + key;
        if (const auto first = seen.constFind(where); first != seen.cend()) {
            found << QStringLiteral("line %1: %2 is set again in [%3]; line %4 sets it already")
                         .arg(number)
                         .arg(QString::fromUtf8(key), QString::fromUtf8(section))
                         .arg(first.value());
            continue;
        }
        seen.insert(where, number);
    }
    return found;
}

} // namespace IniLines
