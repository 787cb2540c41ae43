// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QString>

#include <array>

// All working data of the logger. Everything is text: the run state is "off" or "on",
// a type code is two characters, a reading is exactly what the module sent.
struct LoggerState {
    QString RunState;
    std::array<QString, kChannelCount> TypeCode;
    std::array<QByteArray, kChannelCount> Reading;
    QString BaudCode;
    QString DataFile;
    QString BackupFile;

    bool isRunning() const { return RunState != QLatin1String("off"); }
};
