// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

// Processor time this process has used, user and system, in seconds.
double processCpuSeconds();
