#include "log/FileAppend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_WIN)
#include <io.h>
#elif defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// 0 on success, else the errno of the failure. Devices that cannot be synced count as done.
int syncToDisk(int fd)
{
#if defined(Q_OS_WIN)
    return _commit(fd) == 0 ? 0 : errno;
#elif defined(Q_OS_MACOS)
    return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
#elif defined(Q_OS_UNIX)
    return ::fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
#else
    Q_UNUSED(fd);
    return 0;
#endif
}

// A file's new directory entry is durable only once its folder is synced.
void syncFolder(const QString &folder)
{
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FileWriteResult appendToFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        return {false, QStringLiteral("cannot create the folder %1")
                           .arg(QDir::toNativeSeparators(folder))};
    }

    const bool existed = info.exists();
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return {false, file.errorString()};
    const qint64 sizeBefore = file.size();

    errno = 0;
    const qint64 written = file.write(bytes);
    int error = written == bytes.size() ? 0 : (errno != 0 ? errno : EIO);
    if (error == 0)
        error = syncToDisk(file.handle());
    if (error != 0 && !file.isSequential())
        file.resize(sizeBefore);
    file.close();
    if (error != 0)
        return {false, systemReason(error)};

    if (!existed)
        syncFolder(folder);
    return {};
}
