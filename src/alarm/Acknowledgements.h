// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"

#include <QHash>
#include <QString>

#include <memory>

class AlarmTracker;
class QSettings;

// The alarms an operator acknowledged in one run of one data file, with when and by whom,
// as the data file's acknowledgement store holds them.
struct Acknowledgements {
    struct Entry {
        qint64 msecs = 0;
        QString user;
    };
    QHash<QString, Entry> byAlarm; // by Alarm::key()

    // Acknowledges the tracker's alarms that were acknowledged before.
    void applyTo(AlarmTracker &tracker) const;

    // The login of the user running this program: USER, USERNAME or LOGNAME, else the
    // account's name in the system's user database.
    static QString login();
    // The viewer's settings of this user, where the acknowledgements were kept before the
    // data file's store.
    static std::unique_ptr<QSettings> viewerSettings();
};
