// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/LockedAppend.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Appends bytes to a shared file through POSIX calls. append opens the file, or creates it and
// sets its mode, waits for an exclusive flock, then asks underLock for the bytes, so that they can
// depend on what the file holds by then, and writes them. systemError turns errno into the reason,
// so it has to run before close or another call that could change errno.
QString systemError(const char *step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool LockedAppend::append(const QString &path, const QString &like,
                          const std::function<QByteArray()> &underLock, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes one of several racing programs the creator, and that one alone sets the
        // mode below.
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) // another writer created it just now
            fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) {
        *error = systemError("cannot open it for writing");
        return false;
    }
    if (created) {
        // Whoever may read the data file may read its acknowledgements; the readers' group
        // may add to them.
        struct stat data {};
        const mode_t read = ::stat(QFile::encodeName(like).constData(), &data) == 0
                                ? (data.st_mode & 0444) | 0440
                                : 0440;
        // The umask does not cut fchmod as it cuts the mode given to open: a `like` of 0644 gives
        // 0444, and with 0220 the new file gets 0664.
        if (::fchmod(fd, read | 0220) != 0) {
            *error = systemError("cannot set who may read it");
            ::close(fd);
            return false;
        }
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            *error = systemError("cannot lock it");
            ::close(fd);
            return false;
        }
    }
    const QByteArray bytes = underLock();
    qsizetype written = 0;
    bool ok = true;
    // write may take part of the bytes, so the loop goes on from what is written; having no bytes
    // to add is a success.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 sets no errno, so one is given for the message.
            if (n == 0)
                errno = ENOSPC;
            *error = systemError("cannot write to it");
            ok = false;
            break;
        }
        written += n;
    }
    // Closing the file ends the lock.
    if (::close(fd) != 0 && ok) {
        *error = systemError("cannot close it");
        ok = false;
    }
    return ok;
}
