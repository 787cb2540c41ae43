// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFilesLock.h"

#include "log/FileAppend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QSysInfo>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace {

// The file a path leads to, through symbolic links and "..", also before it exists.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

// Whoever may write in the folder may take over a lock that a killed logger left there.
void shareWithFolderWriters(const QString &lockPath)
{
#if defined(Q_OS_UNIX)
    const QFileDevice::Permissions folder =
        QFileInfo(QFileInfo(lockPath).absolutePath()).permissions();
    QFileDevice::Permissions lock = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (folder.testFlag(QFileDevice::WriteGroup))
        lock |= QFileDevice::WriteGroup;
    if (folder.testFlag(QFileDevice::WriteOther))
        lock |= QFileDevice::WriteOther;
    QFile::setPermissions(lockPath, lock);
#else
    Q_UNUSED(lockPath);
#endif
}

QString holderOf(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return QStringLiteral("a process that cannot be named, for its lock file %1 cannot be "
                              "read; if no logger is running on these files, delete that file")
            .arg(QDir::toNativeSeparators(lock.fileName()));
    const QString who = QStringLiteral("process %1, %2")
                            .arg(pid)
                            .arg(application.isEmpty() ? QStringLiteral("a logger") : application);
    if (host.isEmpty() || host == QSysInfo::machineHostName())
        return who + QStringLiteral(" on this computer");
    return who
           + QStringLiteral(" on the computer %1; if that computer stopped during its run, "
                            "delete %2 once it is certain no logger there is running")
                 .arg(host, QDir::toNativeSeparators(lock.fileName()));
}

// Which file stands at a path: the same text for the same file, empty when there is none.
QByteArray fileId(const QString &path)
{
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(quint64(info.st_dev)) + ':'
           + QByteArray::number(quint64(info.st_ino));
#else
    // A held lock file cannot be deleted here, nor its folder.
    return QFileInfo::exists(path) ? QByteArray("held") : QByteArray();
#endif
}

// A lock whose file is gone, or was replaced by another logger's: letting go of it would
// delete whatever now stands at its path, so it is never let go.
void abandon(std::unique_ptr<QLockFile> lock)
{
    static auto *abandoned = new std::vector<QLockFile *>; // outlives every exit handler
    if (lock)
        abandoned->push_back(lock.release());
}

} // namespace

LogFilesLock::LogFilesLock() = default;
LogFilesLock::~LogFilesLock() = default;

QString LogFilesLock::lockPathFor(const QString &path)
{
    return resolvedPath(path) + QStringLiteral(".lock");
}

LogFilesLock::Take LogFilesLock::take(Held &held, QString *holder)
{
    auto lock = std::make_unique<QLockFile>(held.lockPath);
    // A run lasts days: only a lock whose process has ended is stale, never an old one.
    lock->setStaleLockTime(0);
    bool taken = lock->tryLock(0);
    if (!taken && lock->error() == QLockFile::LockFailedError) {
        // Killed between making its lock file and writing in it, a logger leaves the file
        // empty. Removing it takes the system lock a live holder keeps on it, so a lock
        // file that a running logger is still writing stays.
        qint64 pid = 0;
        QString host, application;
        if (!lock->getLockInfo(&pid, &host, &application) && lock->removeStaleLockFile())
            taken = lock->tryLock(0);
    }
    if (taken) {
        shareWithFolderWriters(held.lockPath);
        held.id = fileId(held.lockPath);
        held.lock = std::move(lock);
        return Take::Taken;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        *holder = holderOf(*lock);
        return Take::HeldByOther;
    }
    if (lock->error() == QLockFile::UnknownError && QFileInfo(held.lockPath).absoluteDir().exists()
        && m_warning.isEmpty()) {
        m_warning = QStringLiteral("The log files are not protected against a second logger: "
                                   "the lock file %1 cannot be made (the disk may be full, out "
                                   "of inodes or failing). The run goes on. Check the disk, and "
                                   "start no other logger on these files during this run.")
                        .arg(QDir::toNativeSeparators(held.lockPath));
    }
    return Take::NotMade;
}

QString LogFilesLock::keep()
{
    QString heldBy;
    for (Held &held : m_locks) {
        if (held.lock && !held.id.isEmpty() && fileId(held.lockPath) == held.id)
            continue;
        abandon(std::move(held.lock));
        makeFolderFor(held.path);
        QString holder;
        if (take(held, &holder) == Take::HeldByOther && heldBy.isEmpty())
            heldBy = holder;
    }
    return heldBy;
}

QString LogFilesLock::heldBy(const QString &holder) const
{
    return QStringLiteral("another logger (%1) took these files while this logger (process %2 "
                          "on this computer) had lost its lock files")
        .arg(holder)
        .arg(QCoreApplication::applicationPid());
}

bool LogFilesLock::acquire(const QString &dataPath, const QString &backupPath)
{
    release();
    m_problem.clear();
    m_warning.clear();
    const struct {
        QString what;
        QString path;
    } files[] = {{QStringLiteral("the data file"), dataPath},
                 {QStringLiteral("the backup file"), backupPath}};

    QStringList held, holders, tried;
    for (const auto &file : files) {
        makeFolderFor(file.path);
        const QString lockPath = lockPathFor(file.path);
        // The data file and the backup file may be one file.
        if (tried.contains(lockPath))
            continue;
        tried << lockPath;
        Held hold{file.path, lockPath, nullptr, {}};
        QString holder;
        const Take taken = take(hold, &holder);
        if (taken == Take::HeldByOther) {
            held << file.what + QLatin1Char(' ') + QDir::toNativeSeparators(file.path);
            holders << holder;
        }
        m_locks.push_back(std::move(hold));
    }
    if (held.isEmpty())
        return true;

    release();
    QString inUse;
    if (holders.size() == 2 && holders.front() != holders.back()) {
        inUse = QStringLiteral("%1 (held by %2) and %3 (held by %4)")
                    .arg(held.front(), holders.front(), held.back(), holders.back());
    } else {
        inUse = QStringLiteral("%1 (held by %2)")
                    .arg(held.join(QStringLiteral(" and ")), holders.front());
    }
    m_problem = QStringLiteral("The run was not started: another logger is running on %1. "
                               "Nothing was written to either file. Stop the run in the other "
                               "logger's window and press Start here again, or close this "
                               "window.")
                    .arg(inUse);
    return false;
}

void LogFilesLock::release()
{
    m_locks.clear();
}
