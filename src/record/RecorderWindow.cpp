// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/RecorderWindow.h"

// Stores the settings' choices and the three callbacks through which the logger's window calls
// reach the recorder; the callbacks are called without a test, so none may be empty.
RecorderWindow::RecorderWindow(QString rate, std::array<QString, kChannelCount> ranges, Tell tell,
                               std::function<void(const QString &)> tellAtExit,
                               std::function<void()> scanStepped)
    : m_rate(std::move(rate))
    , m_ranges(std::move(ranges))
    , m_tell(std::move(tell))
    , m_tellAtExit(std::move(tellAtExit))
    , m_scanStepped(std::move(scanStepped))
{}
