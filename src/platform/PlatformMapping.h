// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

// Turns the logger's fixed Windows names (COM1, COM2, c:\derider\...) into this system's
// devices and folders, read once at start-up. TC8018_COM1, TC8018_COM2 and TC8018_ROOT
// override the devices and the folder that stands for "c:\".
struct PlatformMapping {
    QString com1Device;
    QString com2Device;
    QString root;
    QString dataFile;
    QString backupFile;

    static PlatformMapping fromEnvironment(const QProcessEnvironment &environment);
    QMap<int, QString> devices() const { return {{1, com1Device}, {2, com2Device}}; }
};
