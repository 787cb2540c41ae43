// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "log/SystemFileLock.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QLockFile;

// Holds the data file and the backup file for the length of a run, so that a second
// logger on the same files cannot write its lines into the middle of the run. Each file
// is held twice: by a lock on the file itself, which the system keeps whichever path or
// link reached the file, and by a lock file beside it, which names the holder and keeps
// off a logger on another computer. Both files are taken in one fixed order, that of
// their identity, so that two loggers that start at once cannot each take one of them.
// The hold of a process that ended without letting go (a crash, a kill, a power cut) is
// taken over by the next logger, and told when it was left before the computer last
// started. Each lock file names its holder, its computer and the computer's boot.
class LogFilesLock {
public:
    // What became of a hold that another logger took during the run.
    struct Lost {
        QString holder; // who holds the files now; empty while the hold is this run's
        QString how;    // what happened to this run's hold, in the operator's words
        bool isEmpty() const { return holder.isEmpty(); }
    };

    LogFilesLock();
    ~LogFilesLock();
    LogFilesLock(const LogFilesLock &) = delete;
    LogFilesLock &operator=(const LogFilesLock &) = delete;

    // Takes both files, or neither; problem() then says why: another logger holds one of
    // them, the two paths name one file, or something that is no file stands at a path.
    // A missing file is made, empty, so that the file itself can be held. A refusal lets
    // go of what was taken, and both are tried again a few times after a short random
    // wait, so of two Starts at once exactly one runs. A lock that cannot be made at
    // all does not keep the run from starting: for a read-only or missing folder the log
    // writer reports that folder when it writes, for any other reason warning() says what
    // the files are not protected against. An empty or unreadable lock file that no live
    // process holds is taken over.
    bool acquire(const QString &dataPath, const QString &backupPath);
    void release();
    const QString &problem() const { return m_problem; }
    const QString &warning() const { return m_warning; }
    // What the last acquire() has to tell beside: a lock file left behind that it took over.
    const QString &notice() const { return m_notice; }
    // Whether the last acquire() made the file at `path`, which was missing.
    bool madeFile(const QString &path) const;

    // Makes each lock of the hold again that has gone (its lock file or its folder
    // removed, the file replaced); says what happened when another logger took one of
    // the files meanwhile, else nothing.
    Lost keep();
    // The operator's words for a hold that `holder` took from this process.
    QString heldBy(const QString &holder) const;

    // What stands at the two paths that keeps any run off them, whoever holds the files:
    // something that is no file, or one file at both paths.
    struct Refusal {
        QString reason;  // "the data file ... is a folder, not a file"
        QString written; // what the refused Start wrote: nothing
        QString remedy;  // what the operator does about it
        bool isEmpty() const { return reason.isEmpty(); }
    };
    static Refusal refusalFor(const QString &dataPath, const QString &backupPath);

    // The lock file that holds the file at `path`.
    static QString lockPathFor(const QString &path);

private:
    struct Held {
        QString path; // the file it holds
        QString lockPath;
        std::unique_ptr<QLockFile> lock; // none while another logger holds the file
        QByteArray id;                   // which file the lock file was when it was made
        bool lockMade = false;           // the lock file was made at Start
        std::unique_ptr<SystemFileLock> file = std::make_unique<SystemFileLock>();
        bool fileHeldAtStart = false;
    };
    enum class Take { Taken, HeldByOther, NotMade };
    Take take(Held &held, QString *holder);
    Take takeFile(Held &held, QString *holder);
    bool refuse(const QString &dataPath, const QString &backupPath);
    QString unprotected() const;

    QString m_program; // this program's name, as its lock files hold it
    std::vector<Held> m_locks;
    QString m_problem;
    QString m_warning;
    QString m_notice;
    QStringList m_made;
    QString m_lockNotMade;   // a lock file that could not be made
    QString m_fileNotLocked; // a file that could not be locked, and why
    QString m_fileLockError;
};
