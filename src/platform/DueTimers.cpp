// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/DueTimers.h"

bool runsBefore(const TimerTurn &a, const TimerTurn &b)
{
    return a.deadline < b.deadline || (a.deadline == b.deadline && a.arming < b.arming);
}
