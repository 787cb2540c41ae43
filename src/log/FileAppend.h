// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QString>

// The outcome of appending to one file: a failure until the append says it succeeded.
struct FileWriteResult {
    bool ok = false;
    QString error; // the system's reason when !ok
    // With !ok: the append could not be cut back, so some or all of its bytes may be in
    // the file after all; only a look at the file can tell.
    bool uncertain = false;
    qint64 sizeBefore = -1; // the file's size when the append began, when it could be read

    static FileWriteResult success(qint64 sizeBefore = -1) { return {true, {}, false, sizeBefore}; }
};

// What stands at a path.
enum class FileKind { Missing, Regular, Folder, Pipe, Device, Socket, Other };

// What one look at a file found: which file the path leads to, its size and its last bytes;
// a failure until the look says it succeeded.
struct FileLook {
    bool ok = false;
    QString error; // when !ok: what could not be done, and the system's reason
    bool exists = false;
    bool regular = false; // a plain file, not a folder or a device
    FileKind kind = FileKind::Missing;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    QByteArray tail; // the last bytes asked for, or the whole file when it is shorter

    FileIdentity identity() const { return {device, inode}; }

    // A look that found no file.
    static FileLook nothing()
    {
        FileLook look;
        look.ok = true;
        return look;
    }
    static FileLook failure(QString error)
    {
        FileLook look;
        look.ok = false;
        look.error = std::move(error);
        return look;
    }
};

// Appends bytes to a file as one unit: creates missing folders, opens for appending,
// writes, syncs to the disk and closes. A short or failed write cuts the file back to
// its size before the append, so no partial line is left for the next one to join; when
// even that fails the result says the file's end is uncertain.
FileWriteResult appendToFile(const QString &path, const QByteArray &bytes);

// Creates the file, empty, when it is missing, its folder too; an existing file is left
// as it is.
FileWriteResult makeFile(const QString &path);

// Creates the folder that is to hold `path` when it is missing.
FileWriteResult makeFolderFor(const QString &path);

// Looks at a file without changing it; a file that does not exist is no failure.
FileLook lookAtFile(const QString &path, qint64 tailBytes);

// Cuts a file back to its first `size` bytes, synced to the disk.
FileWriteResult cutFileBack(const QString &path, qint64 size);
