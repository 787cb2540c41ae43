// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"
#include "alarm/ChannelLimits.h"
#include "format/LogFormat.h"
#include "viewlog/RunParser.h"

#include <QStringList>
#include <QVector>

#include <array>
#include <optional>

class TerminalProgress;

// The viewer's alarms without a window, for cron, systemd timers and monitoring agents.
namespace CheckCommand {

enum ExitCode { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// --check FILE [--limits LIMITS.ini] [--run N]: judges the last run, or run N, once and
// prints one line; the exit code is that of a monitoring plugin. Without --limits, the
// limits the window keeps for the run.
int check(const QStringList &arguments);
// The UNKNOWN line for a command line that cannot be read, with the usage.
int unknown(const QString &problem);
// --alarms N FILE [--limits LIMITS.ini]: run N's alarms as CSV on standard output, with
// the limits of the file given or else those the window keeps for the run.
int alarms(const QStringList &arguments);

// A run read whole, with its alarms judged as --alarms lists them when limits apply to it:
// those of `limitsFile`, or else those the window keeps for the run; or the error.
struct JudgedRun {
    RunData run;
    std::optional<QVector<Alarm>> alarms; // none when no limit applies to a channel in use
    std::array<ChannelLimits, kChannelCount> limits{}; // the limits judged by
    QString error;
};
// `progress`, when given, is told the rows read and judged.
JudgedRun judgedRun(const QString &path, const QString &number, const QString &limitsFile,
                    TerminalProgress *progress = nullptr);
// The same for a run already read; lastOfFile: it is the file's last run.
JudgedRun judgedRun(const QString &path, RunData run, bool lastOfFile, const QString &limitsFile,
                    TerminalProgress *progress = nullptr);

} // namespace CheckCommand
