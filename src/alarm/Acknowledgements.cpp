// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/Acknowledgements.h"

#include "alarm/AccountName.h"

#include "alarm/AlarmTracker.h"

#include <QSettings>

// Carries stored acknowledgements over to a tracker's alarms by matching Alarm::key(); alarms
// without a stored entry are left alone. It also finds the login name to record and opens the
// settings that held acknowledgements earlier.
void Acknowledgements::applyTo(AlarmTracker &tracker) const
{
    if (byAlarm.isEmpty())
        return;
    for (qsizetype i = 0; i < tracker.alarms().size(); ++i) {
        const auto found = byAlarm.constFind(tracker.alarms()[i].key());
        if (found != byAlarm.cend())
            tracker.acknowledge(i, found->msecs, found->user);
    }
}

// A variable that is set but empty counts as unset, and the result is never empty: "unknown" is
// the last resort.
QString Acknowledgements::login()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    if (user.isEmpty())
        user = accountName(); // a service or cron job may set none of them
    return user.isEmpty() ? QStringLiteral("unknown") : user;
}

std::unique_ptr<QSettings> Acknowledgements::viewerSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("tc8018"), QStringLiteral("tc8018-view"));
}
