// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

// The Windows event log of a program that runs as a service: its notices go to the
// Application log under an event source named after the service, at the level of their
// prefix ("<3>" an error, "<4>" a warning, "<6>" information). Registering the source
// names the program, whose message table shows each notice's text as it is.
class EventLog {
public:
    // Opens the source for the notices that follow; false with the reason when the system
    // refuses it (the notices then go to standard error only).
    static bool open(const QString &source, QString *error);
    static void close();
    static bool isOpen();
    // One notice line as the program writes it to standard error.
    static void report(const QByteArray &line);

    // The source's entry in the registry, made by the service's installation, and removed
    // with the service. Both need an administrator.
    static bool registerSource(const QString &source, const QString &program, QString *error);
    static bool unregisterSource(const QString &source, QString *error);
};
