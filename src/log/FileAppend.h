// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

// The outcome of appending to one file.
struct FileWriteResult {
    bool ok = true;
    QString error; // the system's reason when !ok
};

// Appends bytes to a file as one unit: creates missing folders, opens for appending,
// writes, syncs to the disk and closes. A short or failed write cuts the file back to
// its size before the append, so no partial line is left for the next one to join.
FileWriteResult appendToFile(const QString &path, const QByteArray &bytes);

// Creates the folder that is to hold `path` when it is missing.
FileWriteResult makeFolderFor(const QString &path);
