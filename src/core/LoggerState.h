// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QString>

#include <array>

// All working data of the logger. Beside the run state everything is text: a type code
// is two characters, a reading is exactly what the module sent.
struct LoggerState {
    enum class Run { Off, On };

    Run RunState = Run::Off;
    std::array<QString, kChannelCount> TypeCode;
    std::array<QByteArray, kChannelCount> Reading;
    // What the reading displays show, set at each end of scan and emptied at Stop. The row
    // is taken from here, so that the logged text is exactly the displayed text.
    std::array<QByteArray, kChannelCount> Displayed;
    QString BaudCode;
    QString DataFile;
    QString BackupFile;

    bool isRunning() const { return RunState == Run::On; }
};
