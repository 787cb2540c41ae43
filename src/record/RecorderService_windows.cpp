// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/RecorderService.h"

#include "core/RunLog.h"
#include "record/Recorder.h"
#include "service/ServiceNames.h"

const WindowsService::Kind &recorderService()
{
    // A start is one try at the Start block, a stop the Stop line's wait for the disk, each
    // with a margin for the process.
    static const WindowsService::Kind kind{
        QString::fromWCharArray(kRecorderServices),
        QStringLiteral("record"),
        QString(),
        QStringLiteral("recorder"),
        QStringLiteral("tc8018 recorder (%1)"),
        QStringLiteral("Logs the module's eight channels without a window, with the settings %1."),
        {},
        RunLog::kStartWait + std::chrono::milliseconds(5000),
        RunLog::kCloseWait + std::chrono::milliseconds(5000),
        {Recorder::kBadSettings, Recorder::kFilesHeld},
    };
    return kind;
}
