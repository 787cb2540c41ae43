// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/ScanTimers.h"

// Takes the scan's timers from the time source without starting any. Index i holds set i + 1, so
// TimerInput(8) is m_input[7].
ScanTimers::ScanTimers(TimeSource &timeSource)
{
    for (int i = 0; i < kChannelCount; ++i) {
        m_configOut[i] = timeSource.createTimer();
        m_output[i] = timeSource.createTimer();
        m_input[i] = timeSource.createTimer();
    }
    m_user = timeSource.createTimer();
}

void ScanTimers::stopAll()
{
    // Whichever timer is armed, stopping them all breaks the chain.
    for (int i = 0; i < kChannelCount; ++i) {
        m_configOut[i]->stop();
        m_output[i]->stop();
        m_input[i]->stop();
    }
    m_user->stop();
}
