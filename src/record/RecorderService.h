// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "service/WindowsService.h"

// The recorder's Windows services: tc8018-record-furnace-2 for furnace-2.conf, logging
// into C:\ProgramData\tc8018\furnace-2 what the settings do not send elsewhere.
const WindowsService::Kind &recorderService();
