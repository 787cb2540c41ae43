// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "AlarmNotifier.h"

// Turns the outcome of each notify into signals: the first failure in a row is announced, later
// ones stay silent until a success clears m_failing.
void AlarmNotifier::failed(const QString &why)
{
    if (m_failing)
        return;
    m_failing = true;
    emit unavailable(tr("Desktop notifications cannot be shown: %1. Alarms still appear in the "
                        "alarm list and the window title; start a notification service or log "
                        "in to a desktop session to get them.")
                         .arg(why));
}

void AlarmNotifier::succeeded()
{
    m_failing = false;
    emit shown();
}
