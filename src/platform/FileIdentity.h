// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QFile;

// Which file a path leads to, the same for every path and link to it: its device and
// inode (on Windows its volume's serial number and its file index). A file replaced under
// the same name (renamed over, as editors and rotation tools do) has another identity.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
    bool operator<(const FileIdentity &other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
    // "device 2049, file 1234567".
    QString text() const { return QStringLiteral("device %1, file %2").arg(device).arg(inode); }

    // The file at `path`, through its links, or an open file; nothing when there is none,
    // and `error` (if given) says the system's why.
    static std::optional<FileIdentity> ofPath(const QString &path, QString *error = nullptr);
    static std::optional<FileIdentity> ofFile(const QFile &open, QString *error = nullptr);
};
