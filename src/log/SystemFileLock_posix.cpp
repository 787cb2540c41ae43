// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/FileCalls.h"
#include "log/SystemFileLock.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Linux lists every lock in /proc/locks with its holder's process and the file's
// device and inode; elsewhere the holder stays unnamed.
QString holderOf(const struct stat &file)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    // Builds the field as the kernel prints it: major and minor in hex, at least two digits each,
    // then the inode in decimal. Major 8, minor 17, inode 1234 gives "08:11:1234".
    const QByteArray wanted = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0')
                              + ':'
                              + QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0')
                              + ':' + QByteArray::number(quint64(file.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // The columns are padded with runs of spaces, which simplified() folds so the field
        // numbers hold. A line for a waiting process has "->" as its second field and is passed
        // over.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != wanted)
            continue;
        const qint64 pid = fields[4].toLongLong();
        // toLongLong() gives 0 for text that is no number.
        if (pid <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // Stays when the process's name cannot be read, for instance because it has just ended.
        QString name = QStringLiteral("a logger");
        if (comm.open(QIODevice::ReadOnly))
            name = QString::fromLocal8Bit(comm.readAll().trimmed());
        return QStringLiteral("process %1, %2 on this computer").arg(pid).arg(name);
    }
    return {};
}

} // namespace

SystemFileLock::~SystemFileLock()
{
    release();
}

SystemFileLock::Outcome SystemFileLock::take(const QString &path)
{
    release();
    m_error.clear();
    m_holder.clear();
    int fd = -1;
    // O_NONBLOCK keeps the open from hanging on a pipe at the path. O_CLOEXEC keeps the descriptor
    // out of programs this process starts, which would otherwise prolong the lock. A signal
    // (EINTR) only repeats the call.
    do
        fd = fileCalls().open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::Failed;
    }
    // Asked of the descriptor, not the path, so the identity is that of the file locked even if
    // the path is replaced meanwhile.
    struct stat info {};
    if (fileCalls().fstat(fd, &info) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        fileCalls().close(fd);
        return Outcome::Failed;
    }
    int result = -1;
    do
        result = fileCalls().flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        fileCalls().close(fd);
        if (error == EWOULDBLOCK) {
            m_holder = holderOf(info);
            return Outcome::HeldByOther;
        }
        m_error = QString::fromLocal8Bit(std::strerror(error));
        return Outcome::Failed;
    }
    // The descriptor stays open from here on, as closing it would end the lock.
    m_handle = fd;
    m_identity = {quint64(info.st_dev), quint64(info.st_ino)};
    return Outcome::Taken;
}

void SystemFileLock::release()
{
    if (m_handle == kNone)
        return;
    fileCalls().close(int(m_handle)); // the lock goes with the descriptor
    m_handle = kNone;
    m_identity = {};
}
