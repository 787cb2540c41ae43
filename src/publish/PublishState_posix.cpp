// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/PublishState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QString PublishState::stateFolder()
{
    // A service's own state folder, which systemd names in STATE_DIRECTORY (the first of
    // a list), else the user's.
    QString folder = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (QDir::isRelativePath(folder)) {
        folder = qEnvironmentVariable("XDG_STATE_HOME");
        if (folder.isEmpty() || QDir::isRelativePath(folder))
            folder = QDir::homePath() + QStringLiteral("/.local/state");
        folder += QStringLiteral("/tc8018");
    }
    return folder;
}

bool PublishState::replaceFile(const QString &statePath, const QString &folder,
                               const QByteArray &bytes, QString *error)
{
    // A new file beside the old one, on the disk before it takes the old one's name, and
    // the name change on the disk too: the old state stays whole until the new one is.
    const QByteArray path = QFile::encodeName(statePath);
    const QByteArray temporary = path + ".new";
    const auto failed = [&](const char *step) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(step),
                                              QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed("cannot create the new state file");
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.constData());
            errno = saved;
            return failed("cannot write the new state file");
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        errno = saved;
        return failed("cannot bring the new state file to the disk");
    }
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.constData());
        errno = saved;
        return failed("cannot close the new state file");
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int saved = errno;
        ::unlink(temporary.constData());
        errno = saved;
        return failed("cannot put the new state file in place");
    }
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return failed("cannot open its folder");
    const bool synced = ::fsync(dir) == 0;
    const int saved = errno;
    ::close(dir);
    errno = saved;
    return synced || failed("cannot bring its folder to the disk");
}
