// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

// tc8018-view's command line: the options are declared here once, and each mode (the
// window, --list, --csv, --image) is one function.
class CommandLine {
public:
    // Whether the arguments ask for the window, judged before Qt is started (a mode without
    // a window must run where there is no display).
    static bool wantsWindow(int argc, char **argv);
    // No display is named at all: the window cannot open, but the arguments are still
    // checked and --help answered, without one.
    static bool displayMissing(int argc, char **argv);
    static QString noDisplayMessage();

    CommandLine();
    // Parses the application's arguments and runs the mode they ask for; the exit code.
    int run(bool displayMissing = false);

private:
    int listMode(const QString &file);
    int csvMode(const QString &file);
    int imageMode(const QString &file, const QString &out);
    int windowMode(const QString &file);
    int usageError(const QString &message);

    QCommandLineParser m_parser;
    QCommandLineOption m_list{QStringLiteral("list"),
                              QStringLiteral("Print the runs in FILE as a table.")};
    QCommandLineOption m_csv{QStringLiteral("csv"),
                             QStringLiteral("Write run N of FILE as CSV to standard output."),
                             QStringLiteral("N")};
    QCommandLineOption m_spreadsheet{
        QStringLiteral("for-spreadsheet"),
        QStringLiteral("With --csv: the CSV a spreadsheet opens by a double click (UTF-8 with "
                       "a byte order mark, the decimal mark and separator of the locale, "
                       "dates and times it reads as such).")};
    QCommandLineOption m_image{QStringLiteral("image"),
                               QStringLiteral("Draw the chart of run N of FILE into OUT."),
                               QStringLiteral("N")};
};
