// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// The recorder as a Windows service, one for each settings file and named after it
// (furnace-2.conf is the service tc8018-record-furnace-2, record.conf tc8018-record):
// run() serves the service manager when it started the program, telling it the service's
// state and how the recorder ended; install() and remove() set the services up and take
// them away again.
class WindowsService {
public:
    // How long the manager is told a start and a stop may take: one try at the Start block
    // and the stop line's wait for the disk, each with a margin for the process.
    static const std::chrono::milliseconds kStartHint;
    static const std::chrono::milliseconds kStopHint;

    // Runs record() as the service when the service manager started the program, and as
    // a console program otherwise; returns its exit status.
    static int run(const std::function<int()> &record);
    static bool isServing();
    // The recorder is running with its Start block on disk; it is stopping.
    static void running();
    static void stopPending();

    static QString nameFor(const QString &settingsFile);
    // Where a service's files go when its settings leave them out:
    // C:\ProgramData\tc8018\furnace-2 for tc8018-record-furnace-2.
    static QString stateFolder(const QString &name);

    // Installs, or updates, the service of the settings file for this program, able to
    // write in the folders given. Returns an exit status and, in message, what was done
    // or what failed.
    static int install(const QString &settingsFile, const QStringList &folders, QString *message);
    // Stops and removes a recorder's service (its name, or the settings' name alone),
    // or every recorder's service; settings and files stay.
    static int remove(const QString &name, QString *message);
    static int removeAll(QString *message);
};
