// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/ReadPlatform.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>

namespace ReadPlatform {

bool openShared(QFile &file, const QString &path)
{
    // QFile alone shares reading and writing but not deletion, so a program that renames
    // the file (a log rotation, an editor saving) would fail while the viewer reads it.
    const HANDLE handle =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                      GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
        if (fd < 0)
            ::CloseHandle(handle);
        else if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return true;
        else
            ::_close(fd);
    }
    // QFile's own open fails the same way and says why in its errorString().
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

bool mayMap()
{
    return false;
}

QString fromCodePage(QByteArrayView bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace ReadPlatform
