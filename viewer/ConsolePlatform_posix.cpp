// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ConsolePlatform.h"

void releaseOwnConsole() {}

void makeStandardOutputBinary() {}
