// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/CommandLineTable.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace CommandLineTable {

// Turns constant tables of options and exit statuses into parser options and help text, keeping no
// state between calls. Each option gets its name, an alias if it has one, and a value name; an
// empty value name makes it a switch. The help functions walk the same tables in order, so the
// order of the entries is the order of the printed lines.
void addOptions(QCommandLineParser &parser, const Option *options, std::size_t count)
{
    for (const Option *option = options; option != options + count; ++option) {
        QStringList names{QLatin1String(option->name)};
        if (option->alias)
            names << QLatin1String(option->alias);
        [[maybe_unused]] const bool added = parser.addOption(QCommandLineOption(
            names, QString(), option->value ? QLatin1String(option->value) : QString()));
        Q_ASSERT_X(added, "CommandLineTable::addOptions", "an option's name is taken twice");
    }
}

QString optionLinesOf(const Option *options, std::size_t count, qsizetype width)
{
    // Only options with help text are measured. One without help stands alone on its line, so a
    // long one does not push the column out.
    if (width == 0)
        for (const Option *option = options; option != options + count; ++option)
            if (option->shown && option->help)
                width = std::max(width, qsizetype(std::strlen(option->shown)));
    QString lines;
    for (const Option *option = options; option != options + count; ++option) {
        // An option that is not shown is still accepted by the parser, since addOptions() does not
        // look at this field.
        if (!option->shown)
            continue;
        if (!option->help) {
            lines += QStringLiteral("  ") + QLatin1String(option->shown) + QLatin1Char('\n');
            continue;
        }
        const QStringList help = QString::fromLatin1(option->help).split(QLatin1Char('\n'));
        lines += QStringLiteral("  ") + QString::fromLatin1(option->shown).leftJustified(width)
                 + QStringLiteral("  ") + help.first() + QLatin1Char('\n');
        // The indent matches the first line's two spaces, padded option and two more spaces: for a
        // width of 10, help text starts after 14 characters on every line.
        for (qsizetype i = 1; i < help.size(); ++i)
            lines += QString(width + 4, QLatin1Char(' ')) + help[i] + QLatin1Char('\n');
    }
    return lines;
}

QString exitLine(const Exit *exits, std::size_t count)
{
    QString line = QStringLiteral("Exit: ");
    for (const Exit *exit = exits; exit != exits + count; ++exit) {
        // The separator goes before every entry but the first, so onNewLine has no effect on the
        // first one.
        if (exit != exits)
            line += exit->onNewLine ? QStringLiteral(",\n") : QStringLiteral(", ");
        line += QStringLiteral("%1 %2").arg(exit->status).arg(QLatin1String(exit->meaning));
    }
    return line + QStringLiteral(".\n");
}

} // namespace CommandLineTable
