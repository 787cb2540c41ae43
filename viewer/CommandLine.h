// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

// tc8018-view's command line: the options are declared here once, the modes are one
// table, and each mode (the window, --list, --csv, --xlsx, --image, --check, --alarms) is
// one function.
class CommandLine {
public:
    // Whether the arguments ask for the window, judged before Qt is started (a mode without
    // a window must run where there is no display).
    static bool wantsWindow(int argc, char **argv);
    // Whether the arguments ask for a mode that draws nothing (every one but --image): it
    // runs without a display platform.
    static bool drawsNothing(int argc, char **argv);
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
    int xlsxMode(const QString &file, const QString &out);
    int windowMode(const QString &file);
    int checkMode(const QStringList &files);
    int alarmsMode(const QStringList &files);
    int usageError(const QString &message);
    // The usage error for a mode's value that is not a run number, or 0.
    int badRunNumber(const QCommandLineOption &mode);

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
    QCommandLineOption m_xlsx{QStringLiteral("xlsx"),
                              QStringLiteral("Write run N of FILE as a workbook of typed cells "
                                             "into OUT.xlsx, with its alarms when limits apply."),
                              QStringLiteral("N")};
    QCommandLineOption m_image{QStringLiteral("image"),
                               QStringLiteral("Draw the chart of run N of FILE into OUT."),
                               QStringLiteral("N")};
    QCommandLineOption m_check{
        QStringLiteral("check"),
        QStringLiteral("Judge the alarms of the last run of FILE (or of run N with --run) "
                       "against --limits (without it, the limits the window keeps for the "
                       "run) once, print one line and exit 0 OK, 1 WARNING, 2 CRITICAL or "
                       "3 UNKNOWN, as a monitoring plugin does.")};
    QCommandLineOption m_alarms{QStringLiteral("alarms"),
                                QStringLiteral("Write the alarms of run N of FILE as CSV to "
                                               "standard output."),
                                QStringLiteral("N")};
    QCommandLineOption m_limits{QStringLiteral("limits"),
                                QStringLiteral("With --check, --alarms or --xlsx: the limits file. "
                                               "Without it, the limits the window keeps for "
                                               "the run."),
                                QStringLiteral("LIMITS.ini")};
    QCommandLineOption m_run{QStringLiteral("run"),
                             QStringLiteral("With --check: judge run N instead of the last."),
                             QStringLiteral("N")};
};
