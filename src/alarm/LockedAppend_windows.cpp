// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/LockedAppend.h"

#include <QFile>
#include <QLockFile>

bool LockedAppend::append(const QString &path, const QString &,
                          const std::function<QByteArray()> &underLock, QString *error)
{
    // A lock file beside it: the folder of a data file on Windows is the user's own.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock()) {
        *error = QStringLiteral("cannot lock it (%1)").arg(path + QStringLiteral(".lock"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open it for writing: %1").arg(file.errorString());
        return false;
    }
    const QByteArray bytes = underLock();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = QStringLiteral("cannot write to it: %1").arg(file.errorString());
        return false;
    }
    file.close();
    return true;
}
