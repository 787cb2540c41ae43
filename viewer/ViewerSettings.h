// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Acknowledgements.h"

#include <QSettings>

#include <memory>

// The viewer's own settings (the alarm limits of each data file and test name, and the
// acknowledgements of each run), the same for the window, the command line and the publisher.
namespace ViewerSettings {

inline std::unique_ptr<QSettings> open()
{
    return Acknowledgements::viewerSettings();
}

} // namespace ViewerSettings
