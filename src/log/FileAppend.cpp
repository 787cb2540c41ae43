// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/FileAppend.h"
#include "log/FileAppendPlatform.h"

#include <QDir>
#include <QFileInfo>

// Makes sure a path's folder exists before the platform's half appends to the file or creates it.
// When the folder fails, its result is returned unchanged and the file is not touched, so
// sizeBefore stays -1.
FileWriteResult makeFolderFor(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QFileInfo folderInfo(folder);
    // Tested before mkpath, which would fail here too but could not say that a file is in the way.
    if (folderInfo.exists() && !folderInfo.isDir()) {
        return {false, QStringLiteral("a file stands where the folder %1 should be")
                           .arg(QDir::toNativeSeparators(folder))};
    }
    if (!folderInfo.isDir() && !QDir().mkpath(folder)) {
        return {
            false,
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder))};
    }
    return FileWriteResult::success();
}

FileWriteResult appendToFile(const QString &path, const QByteArray &bytes)
{
    const FileWriteResult folder = makeFolderFor(path);
    return folder.ok ? appendInFolder(path, bytes) : folder;
}

FileWriteResult makeFile(const QString &path)
{
    const FileWriteResult folder = makeFolderFor(path);
    return folder.ok ? makeFileInFolder(path) : folder;
}
