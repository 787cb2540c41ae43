// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QSettings>

#include <memory>

// The viewer's own settings (the alarm limits of each data file and test name), the same
// for the window and the command line.
namespace ViewerSettings {

inline std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("tc8018"), QStringLiteral("tc8018-view"));
}

} // namespace ViewerSettings
