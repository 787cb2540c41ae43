// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/FileAppendPlatform.h"
#include "log/FileCalls.h"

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

// A call that a signal interrupted is made again: the interruption says nothing about
// the file.
template <typename Call> auto retried(Call call)
{
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

int openFile(const QByteArray &name, int flags)
{
    return retried([&] { return fileCalls().open(name.constData(), flags | O_CLOEXEC, 0666); });
}

// 0 on success, else the errno of the failure. Devices that cannot be synced count as done.
int syncToDisk(int fd)
{
    const int result = retried([fd] { return fileCalls().fdatasync(fd); });
    return result == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP ? 0 : errno;
}

// After a sync that succeeded the bytes are on the disk, whatever close says; and a close
// that a signal interrupted has released the descriptor all the same, so it is not made
// again.
void closeFile(int fd)
{
    fileCalls().close(fd);
}

// A file's new directory entry is durable only once its folder is synced.
void syncFolder(const QString &folder)
{
    const int fd = openFile(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncToDisk(fd);
        closeFile(fd);
    }
}

// 0 on success, else the errno of the failure; `written` counts the bytes that went out.
int appendAll(int fd, const QByteArray &bytes, qint64 &written)
{
    const char *next = bytes.constData();
    qint64 left = bytes.size();
    written = 0;
    while (left > 0) {
        const ssize_t result = retried([&] { return fileCalls().write(fd, next, size_t(left)); });
        if (result < 0)
            return errno;
        if (result == 0)
            return EIO;
        next += result;
        left -= result;
        written += result;
    }
    return 0;
}

int truncateTo(int fd, qint64 size)
{
    return retried([&] { return fileCalls().ftruncate(fd, off_t(size)); }) == 0 ? 0 : errno;
}

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
}

} // namespace

FileWriteResult makeFileInFolder(const QString &path)
{
    // Without O_NONBLOCK a named pipe at the path would hold the writer until a reader came.
    const int fd = openFile(QFile::encodeName(path), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK);
    if (fd < 0)
        return {false, systemReason(errno)};
    closeFile(fd);
    return FileWriteResult::success();
}

FileWriteResult appendInFolder(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    const bool existed = retried([&] { return fileCalls().stat(name.constData(), &before); }) == 0;
    // A named pipe put at the path during a run must not hold the writer until a reader
    // comes; for a file the flag changes nothing.
    const int fd = openFile(name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK);
    if (fd < 0)
        return {false, systemReason(errno)};

    struct stat info {};
    const bool sized = retried([&] { return fileCalls().fstat(fd, &info); }) == 0;
    const bool regular = sized && S_ISREG(info.st_mode);
    qint64 written = 0;
    int error = appendAll(fd, bytes, written);
    if (error == 0)
        error = syncToDisk(fd);
    bool uncertain = false;
    // Only what went out needs cutting back; a device has no end to cut.
    if (error != 0 && written > 0 && (!sized || regular)) {
        uncertain = !sized || truncateTo(fd, info.st_size) != 0;
        if (!uncertain)
            syncToDisk(fd);
    }
    closeFile(fd);
    if (error != 0)
        return {false, systemReason(error), uncertain, regular ? qint64(info.st_size) : -1};
    if (!existed)
        syncFolder(QFileInfo(path).absolutePath());
    return FileWriteResult::success(regular ? qint64(info.st_size) : -1);
}

FileLook lookAtFile(const QString &path, qint64 tailBytes)
{
    const QByteArray name = QFile::encodeName(path);
    FileLook look = FileLook::nothing();
    struct stat info {};
    if (retried([&] { return fileCalls().stat(name.constData(), &info); }) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return look;
        return FileLook::failure(
            QStringLiteral("cannot look at the file (%1)").arg(systemReason(errno)));
    }
    look.exists = true;
    look.regular = S_ISREG(info.st_mode);
    look.kind = kindOf(info.st_mode);
    look.device = quint64(info.st_dev);
    look.inode = quint64(info.st_ino);
    look.size = qint64(info.st_size);
    if (tailBytes <= 0 || look.size == 0 || !S_ISREG(info.st_mode))
        return look;

    const int fd = openFile(name, O_RDONLY);
    if (fd < 0) {
        return FileLook::failure(QStringLiteral("cannot open the file to read how it ends (%1)")
                                     .arg(systemReason(errno)));
    }
    const qint64 count = std::min(tailBytes, look.size);
    look.tail.resize(count);
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = retried([&] {
            return fileCalls().pread(fd, look.tail.data() + done, size_t(count - done),
                                     off_t(look.size - count + done));
        });
        if (got <= 0) {
            const int error = got < 0 ? errno : EIO;
            closeFile(fd);
            return FileLook::failure(
                QStringLiteral("cannot read how the file ends (%1)").arg(systemReason(error)));
        }
        done += got;
    }
    closeFile(fd);
    return look;
}

FileWriteResult cutFileBack(const QString &path, qint64 size)
{
    const int fd = openFile(QFile::encodeName(path), O_WRONLY);
    if (fd < 0)
        return {false, systemReason(errno)};
    int error = truncateTo(fd, size);
    if (error == 0)
        error = syncToDisk(fd);
    closeFile(fd);
    return error == 0 ? FileWriteResult::success() : FileWriteResult{false, systemReason(error)};
}
