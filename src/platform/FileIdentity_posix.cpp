// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/FileIdentity.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// Identifies a file by the device and inode that stat() or fstat() reports, with one helper
// turning either call's outcome into an identity or an error text. The helper reads errno, so it
// has to run straight after the call.
std::optional<FileIdentity> fromStat(int result, const struct stat &info, QString *error)
{
    if (result != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

} // namespace

std::optional<FileIdentity> FileIdentity::ofPath(const QString &path, QString *error)
{
    struct stat info {};
    // stat() follows links, so a link yields its file's identity and a dangling link yields none.
    const int result = ::stat(QFile::encodeName(path).constData(), &info);
    return fromStat(result, info, error);
}

std::optional<FileIdentity> FileIdentity::ofFile(const QFile &open, QString *error)
{
    struct stat info {};
    // A QFile that is not open has the handle -1, which fstat() refuses, so the caller gets
    // nothing.
    const int result = ::fstat(open.handle(), &info);
    return fromStat(result, info, error);
}
