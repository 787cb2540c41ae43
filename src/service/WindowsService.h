// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// A program without a window as a Windows service, one for each of its settings files and
// named after it (the recorder's furnace-2.conf is the service tc8018-record-furnace-2, its
// record.conf tc8018-record): run() serves the service manager when it started the program,
// telling it the service's state and how the program ended; install() and remove() set the
// services up and take them away again.
class WindowsService {
public:
    // What one program's services are.
    struct Kind {
        QString prefix;      // the program's name, which its services' names begin with
        QString plainName;   // the settings' name whose service is the prefix alone
        QString folder;      // the parent of the services' folders in C:\ProgramData\tc8018
        QString noun;        // "recorder", as its messages name the program
        QString display;     // the name Services shows, with the service's name for %1
        QString description; // with the settings file for %1
        QStringList options; // of the service's command, before its settings
        // How long the manager is told a start and a stop may take.
        std::chrono::milliseconds startHint;
        std::chrono::milliseconds stopHint;
        // Exit statuses that need a person (wrong settings, say): told to the manager as the
        // service's own exit code, which leaves it stopped. Every other status but 0 is a
        // failure, which the manager's recovery settings restart.
        QList<int> heldStatuses;
    };
    // The exit statuses of install() and remove().
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;

    // Runs program() as the service when the service manager started the program, and as
    // a console program otherwise; returns its exit status. As a service, the manager's
    // stop and the shutdown call stop() from a thread of the manager's.
    static int run(const Kind &kind, const std::function<int()> &program,
                   const std::function<void(const QString &what)> &stop);
    static bool isServing();
    // The program is running (the recorder with its Start block on disk); it is stopping.
    static void running();
    static void stopPending();

    static QString nameFor(const Kind &kind, const QString &settingsFile);
    // Where a service keeps its files: C:\ProgramData\tc8018\furnace-2 for
    // tc8018-record-furnace-2, in the kind's folder under it for other programs.
    static QString stateFolder(const Kind &kind, const QString &name);

    // Installs, or updates, the service of the settings file for this program, able to
    // write in its own folder and the folders in writable, and to read in those in
    // readable. Returns an exit status and, in message, what was done or what failed.
    static int install(const Kind &kind, const QString &settingsFile, const QStringList &writable,
                       const QStringList &readable, QString *message);
    // Stops and removes a service of the kind (its name, or the settings' name alone), or
    // every service of the kind; settings and files stay.
    static int remove(const Kind &kind, const QString &name, QString *message);
    static int removeAll(const Kind &kind, QString *message);
};
