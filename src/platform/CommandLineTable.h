// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QCommandLineParser>
#include <QString>

#include <cstddef>

// A program's command line as one table: each option as the parser takes it and as the
// help lists it, and what each exit status says.
namespace CommandLineTable {

struct Option {
    const char *name;
    const char *alias; // a second name, or none
    const char *value; // the name of its value, or none for a switch
    // The option as the help writes it, none for one the help does not list apart.
    const char *shown;
    const char *help; // its lines in the help, none for a line of the option alone
};

struct Exit {
    int status;
    const char *meaning;
    bool onNewLine = false; // the help's exit line breaks before this status
};

// Gives the parser the options, whose names are all different.
void addOptions(QCommandLineParser &parser, const Option *options, std::size_t count);
// The options' lines of the help: each option's text in one column, after the widest
// option, and its further lines below in the same column. A width other than 0 sets the
// column instead: an option wider than that has its first line two spaces after it.
// Named apart from the array form below: under one name a call with an int width would come
// here, with the width taken for the count.
QString optionLinesOf(const Option *options, std::size_t count, qsizetype width);
// "Exit: 0 stopped, 1 failed, 2 bad settings.\n"
QString exitLine(const Exit *exits, std::size_t count);

template <std::size_t N> void addOptions(QCommandLineParser &parser, const Option (&options)[N])
{
    addOptions(parser, options, N);
}
template <std::size_t N> QString optionLines(const Option (&options)[N], qsizetype width = 0)
{
    return optionLinesOf(options, N, width);
}
template <std::size_t N> QString exitLine(const Exit (&exits)[N])
{
    return exitLine(exits, N);
}

} // namespace CommandLineTable
