// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/FileAppendPlatform.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// 0 on success, else the errno of the failure. Devices that cannot be synced count as done.
int syncToDisk(int fd)
{
#if defined(Q_OS_MACOS)
    const int result = ::fsync(fd);
#else
    const int result = ::fdatasync(fd);
#endif
    return result == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP ? 0 : errno;
}

// A file's new directory entry is durable only once its folder is synced.
void syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int appendAll(int fd, const QByteArray &bytes)
{
    const char *next = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        next += written;
        left -= written;
    }
    return 0;
}

} // namespace

FileWriteResult appendInFolder(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const bool existed = ::access(name.constData(), F_OK) == 0;
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return {false, systemReason(errno)};

    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    int error = appendAll(fd, bytes);
    if (error == 0)
        error = syncToDisk(fd);
    if (error != 0 && regular && ::ftruncate(fd, info.st_size) == 0)
        syncToDisk(fd);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return {false, systemReason(error)};
    if (!existed)
        syncFolder(QFileInfo(path).absolutePath());
    return {};
}
