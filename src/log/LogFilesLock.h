// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

#include <memory>
#include <vector>

class QLockFile;

// Holds the data file and the backup file for the length of a run, so that a second
// logger on the same files cannot write its lines into the middle of the run. Each file
// is held by a lock file beside the file its path resolves to, so paths that differ but
// lead to the same file share one hold. The hold of a process that ended without letting
// go (a crash, a kill, a power cut) is taken over by the next logger.
class LogFilesLock {
public:
    LogFilesLock();
    ~LogFilesLock();
    LogFilesLock(const LogFilesLock &) = delete;
    LogFilesLock &operator=(const LogFilesLock &) = delete;

    // Takes both files, or neither when another logger holds one of them; problem() then
    // says which and by whom. A lock file that cannot be made at all (a read-only or
    // missing folder) does not keep the run from starting: the log writer reports that
    // folder when it writes.
    bool acquire(const QString &dataPath, const QString &backupPath);
    void release();
    const QString &problem() const { return m_problem; }

    // The lock file that holds the file at `path`.
    static QString lockPathFor(const QString &path);

private:
    std::vector<std::unique_ptr<QLockFile>> m_locks;
    QString m_problem;
};
