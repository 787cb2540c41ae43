#include "log/FileAppend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#if defined(Q_OS_UNIX)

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

FileWriteResult appendOpened(const QString &path, const QByteArray &bytes)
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

#else

FileWriteResult appendOpened(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return {false, file.errorString()};
    const qint64 sizeBefore = file.size();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written) {
        const QString reason = file.errorString();
        file.resize(sizeBefore);
        return {false, reason};
    }
    file.close();
    return {};
}

#endif

} // namespace

FileWriteResult makeFolderFor(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir()) {
        return {false, QStringLiteral("a file stands where the folder %1 should be")
                           .arg(QDir::toNativeSeparators(folder))};
    }
    if (!folderInfo.isDir() && !QDir().mkpath(folder)) {
        return {
            false,
            QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder))};
    }
    return {};
}

FileWriteResult appendToFile(const QString &path, const QByteArray &bytes)
{
    const FileWriteResult folder = makeFolderFor(path);
    return folder.ok ? appendOpened(path, bytes) : folder;
}
