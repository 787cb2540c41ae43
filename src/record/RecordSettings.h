// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AlarmSettings.h"
#include "format/LogFormat.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>

struct PlatformMapping;

// The recorder's choices, read from its settings file: the same choices an operator makes
// in the window, and what the recorder does about alarms.
struct RecordSettings {
    int portNumber = 1; // Com1 or Com2, when no device is named
    QString device;     // a device named by its path instead, or empty
    QString portChosen; // as the file says it
    QString rate;       // one of the window's sampling-rate texts
    QString testName;
    std::array<QString, kChannelCount> ranges;
    QString dataFile;
    QString backupFile;
    QString limitsFile;
    std::optional<AlarmSettings> limits;
    QString hookProgram; // on-alarm: the program and its arguments
    QStringList hookArguments;

    // Reads and checks the file; false with a message naming the file, the line and the
    // key of the first setting that is wrong. Nothing is opened but the file and the
    // limits file it names.
    static std::optional<RecordSettings> read(const QString &path, const PlatformMapping &mapping,
                                              const QProcessEnvironment &environment,
                                              QString *error);
    // What the recorder would log, for --check.
    QString describe() const;
    // The environment --check reads the settings in, so that it shows the files the
    // service will use: with the state folder of tc8018-record@NAME when the settings are
    // the template unit's /etc/tc8018/record/NAME.conf and STATE_DIRECTORY is not set.
    // `said` tells where the files' folder comes from.
    static QProcessEnvironment checkEnvironment(const QString &settingsPath,
                                                const QProcessEnvironment &environment,
                                                QString *said);
    // The port as the messages name it.
    QString portText() const;
};
