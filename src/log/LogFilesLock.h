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
    // says which and by whom. A lock file that cannot be made at all does not keep the
    // run from starting: for a read-only or missing folder the log writer reports that
    // folder when it writes, for any other reason warning() says the files are not held.
    // An empty or unreadable lock file that no live process holds is taken over.
    bool acquire(const QString &dataPath, const QString &backupPath);
    void release();
    const QString &problem() const { return m_problem; }
    const QString &warning() const { return m_warning; }

    // Makes each lock file of the hold again that has gone (its folder removed); returns
    // who holds the files when another logger took one of them meanwhile, else nothing.
    QString keep();
    // The operator's words for a hold that `holder` took from this process.
    QString heldBy(const QString &holder) const;

    // The lock file that holds the file at `path`.
    static QString lockPathFor(const QString &path);

private:
    struct Held {
        QString path; // the file it holds
        QString lockPath;
        std::unique_ptr<QLockFile> lock; // none while another logger holds the file
        QByteArray id;                   // which file the lock file was when it was made
    };
    enum class Take { Taken, HeldByOther, NotMade };
    Take take(Held &held, QString *holder);

    std::vector<Held> m_locks;
    QString m_problem;
    QString m_warning;
};
