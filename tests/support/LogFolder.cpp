// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "LogFolder.h"

#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Syncing each row to a disk would make a day of scans take minutes.
QString scratchTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    // A folder that exists but cannot be written falls through to the system's temporary folder,
    // as a missing one does.
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        return shm + QStringLiteral("/tc8018-test-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/tc8018-test-XXXXXX");
}

} // namespace

LogFolder::LogFolder()
    : dir(scratchTemplate())
{}

LogFolder::LogFolder(const QString &templatePath)
    : dir(templatePath)
{}

QString LogFolder::errorString() const
{
    return QStringLiteral("cannot make a temporary folder for the log files: %1")
        .arg(dir.errorString());
}

QByteArray LogFolder::data() const
{
    return readAll(dataPath());
}

QByteArray LogFolder::backup() const
{
    return readAll(backupPath());
}

QList<QByteArray> LogFolder::dataLines() const
{
    // The text "a\r\nb\r\n" splits into "a\r", "b\r" and an empty part after the last LF; that
    // part is dropped and the result is "a", "b". An empty file gives one empty part and so an
    // empty list.
    QList<QByteArray> lines = data().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(1); // the CR
    return lines;
}

int LogFolder::rows() const
{
    // Lines that isDataRow() rejects are left out, and the file is read afresh on each call.
    int count = 0;
    for (const QByteArray &line : dataLines())
        count += isDataRow(line) ? 1 : 0;
    return count;
}
