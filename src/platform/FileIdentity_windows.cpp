// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/FileIdentity.h"
#include "platform/WindowsErrorText.h"

#include <QDir>
#include <QFile>

#include <io.h>
#include <qt_windows.h>

namespace {

// Identifies a file by its volume serial number and file index, which Windows gives only for an
// open handle. ofPath() opens a handle of its own for this and closes it again, while ofFile()
// borrows the one behind the QFile. Both pass it to one helper that builds the identity or the
// error text.
std::optional<FileIdentity> fromHandle(HANDLE file, QString *error)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        if (error)
            *error = windowsErrorText(::GetLastError());
        return std::nullopt;
    }
    // The index comes as two 32-bit halves. The high one is widened before the shift, which would
    // otherwise lose it: halves 1 and 2 give 4294967298.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<FileIdentity> FileIdentity::ofPath(const QString &path, QString *error)
{
    // Opened for its attributes alone, shared every way: it keeps no one from the file.
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                      FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error)
            *error = windowsErrorText(::GetLastError());
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = fromHandle(file, error);
    ::CloseHandle(file);
    return identity;
}

std::optional<FileIdentity> FileIdentity::ofFile(const QFile &open, QString *error)
{
    const intptr_t handle = ::_get_osfhandle(open.handle());
    // No Win32 call has failed here, so the reason is worded directly instead of being taken from
    // GetLastError().
    if (handle == -1) {
        if (error)
            *error = QStringLiteral("the file is not open");
        return std::nullopt;
    }
    // The handle still belongs to the QFile and must not be closed here.
    return fromHandle(reinterpret_cast<HANDLE>(handle), error);
}
