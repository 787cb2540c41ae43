// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/Logger.h"

#include <QTemporaryDir>

// A fresh folder for a run's data and backup files, with the paths the logger is given,
// on a memory file system where there is one. Check isValid() before use.
class LogFolder {
public:
    LogFolder();
    explicit LogFolder(const QString &templatePath);

    bool isValid() const { return dir.isValid(); }
    QString errorString() const;
    QString filePath(const QString &name) const { return dir.filePath(name); }

    QString dataPath() const { return filePath(QStringLiteral("derider/data/8018.txt")); }
    QString backupPath() const { return filePath(QStringLiteral("derider/backup/8018.bak")); }
    Logger::Paths paths() const { return {dataPath(), backupPath()}; }

    QByteArray data() const;
    QByteArray backup() const;
    QList<QByteArray> dataLines() const; // without their CR LF
    int rows() const;                    // data rows in the data file

    QTemporaryDir dir;
};
