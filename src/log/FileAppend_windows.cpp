// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/FileAppendPlatform.h"
#include "platform/WindowsErrorText.h"

#include <QDir>

#include <qt_windows.h>

namespace {

DWORD appendAll(HANDLE file, const QByteArray &bytes)
{
    const char *next = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, next, DWORD(left), &written, nullptr))
            return ::GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        next += written;
        left -= written;
    }
    return ERROR_SUCCESS;
}

// Devices such as NUL cannot be flushed: for them the write is all there is.
DWORD flushToDisk(HANDLE file, bool regular)
{
    return ::FlushFileBuffers(file) || !regular ? ERROR_SUCCESS : ::GetLastError();
}

} // namespace

FileWriteResult appendInFolder(const QString &path, const QByteArray &bytes)
{
    // Others may read the file meanwhile (an editor, the viewer) and even rename it.
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                      GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {false, windowsErrorText(::GetLastError())};

    LARGE_INTEGER sizeBefore{};
    const bool regular =
        ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &sizeBefore);
    DWORD error = ERROR_SUCCESS;
    if (regular && !::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END))
        error = ::GetLastError();
    if (error == ERROR_SUCCESS)
        error = appendAll(file, bytes);
    if (error == ERROR_SUCCESS)
        error = flushToDisk(file, regular);
    if (error != ERROR_SUCCESS && regular
        && ::SetFilePointerEx(file, sizeBefore, nullptr, FILE_BEGIN) && ::SetEndOfFile(file))
        flushToDisk(file, regular);
    if (!::CloseHandle(file) && error == ERROR_SUCCESS)
        error = ::GetLastError();
    if (error != ERROR_SUCCESS)
        return {false, windowsErrorText(error)};
    return {};
}
