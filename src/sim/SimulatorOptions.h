// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "sim/ModuleSimulator.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// tc8018-sim's command line: the faults to play and when the line goes away and comes back.
struct SimulatorOptions {
    SimulatorFaults faults;
    QString linkPath;                                     // empty: no link
    std::optional<std::chrono::milliseconds> silentFor;   // silent from the start for this long
    std::optional<std::chrono::milliseconds> outageAfter; // unset: no outage
    std::chrono::milliseconds outageFor{3000};
    int outages = 1;
    bool help = false;

    // Prints what --help or --help-all asks for and ends the program.
    [[noreturn]] static void showHelp();
    // False with a message that names the option and what it takes when the arguments
    // (the program's name first) cannot be used.
    static bool parse(const QStringList &arguments, SimulatorOptions *options, QString *error);
};
