// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFilesLock.h"

#include "log/FileAppend.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QSysInfo>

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

} // namespace

LogFilesLock::LogFilesLock() = default;
LogFilesLock::~LogFilesLock() = default;

QString LogFilesLock::lockPathFor(const QString &path)
{
    return resolvedPath(path) + QStringLiteral(".lock");
}

bool LogFilesLock::acquire(const QString &dataPath, const QString &backupPath)
{
    release();
    m_problem.clear();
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
        auto lock = std::make_unique<QLockFile>(lockPath);
        // A run lasts days: only a lock whose process has ended is stale, never an old one.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            shareWithFolderWriters(lockPath);
            m_locks.push_back(std::move(lock));
        } else if (lock->error() == QLockFile::LockFailedError) {
            held << file.what + QLatin1Char(' ') + QDir::toNativeSeparators(file.path);
            holders << holderOf(*lock);
        }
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
