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
// kept in the viewer's settings so that the window and the command line show the same.
struct Acknowledgements {
    struct Entry {
        qint64 msecs = 0;
        QString user;
    };
    QHash<QString, Entry> byAlarm; // by Alarm::key()

    static Acknowledgements stored(QSettings &settings, const QString &dataFile, int runNumber);
    // Adds one and keeps it at once.
    void store(QSettings &settings, const QString &dataFile, int runNumber, const Alarm &alarm);
    // Acknowledges the tracker's alarms that were acknowledged before.
    void applyTo(AlarmTracker &tracker) const;

    // The login of the user running this program: USER, USERNAME or LOGNAME, else the
    // account's name in the system's user database.
    static QString login();
    // The viewer's settings of this user, where the acknowledgements are kept.
    static std::unique_ptr<QSettings> viewerSettings();
};
