// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/FileAppendPlatform.h"
#include "platform/WindowsErrorText.h"

#include <QDir>

#include <algorithm>

#include <qt_windows.h>

namespace {

// Creates, appends to, inspects and shortens a log file through Win32 handles, opening the path
// anew for each operation and closing the handle before returning. An append is one sequence: note
// the size, move to the end, write, flush, and on an error cut the file back to the noted size.
// Its result says whether that cut failed too, so that LogFile can look at the file's end and work
// out which bytes landed. Nothing is remembered here between calls.
DWORD appendAll(HANDLE file, const QByteArray &bytes)
{
    const char *next = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, next, DWORD(left), &written, nullptr))
            return ::GetLastError();
        // A call that succeeds but takes no bytes would leave `left` unchanged and the loop
        // running for ever, so it counts as a write fault.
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

// Others may read the file meanwhile (an editor, the viewer) and even rename it.
HANDLE openShared(const QString &path, DWORD access, DWORD disposition)
{
    // The converted path is a temporary that lives until the end of this statement, so its utf16()
    // pointer holds for the whole call.
    return ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                         access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

FileWriteResult makeFileInFolder(const QString &path)
{
    // OPEN_ALWAYS makes a missing file, empty, and leaves the content of an existing one alone.
    const HANDLE file = openShared(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return {false, windowsErrorText(::GetLastError())};
    ::CloseHandle(file);
    return FileWriteResult::success();
}

FileWriteResult appendInFolder(const QString &path, const QByteArray &bytes)
{
    const HANDLE file = openShared(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return {false, windowsErrorText(::GetLastError())};

    LARGE_INTEGER sizeBefore{};
    const bool regular =
        ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &sizeBefore);
    DWORD error = ERROR_SUCCESS;
    // A new handle starts at offset 0, so without this move the append would overwrite the oldest
    // lines.
    if (regular && !::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END))
        error = ::GetLastError();
    if (error == ERROR_SUCCESS)
        error = appendAll(file, bytes);
    if (error == ERROR_SUCCESS)
        error = flushToDisk(file, regular);
    // Takes back a partial append: if 25 of 60 bytes reached a file of 1000, its end goes from
    // 1025 back to 1000. SetEndOfFile cuts at the current position, so the move must come first.
    const bool cutBack = error != ERROR_SUCCESS && regular
                         && ::SetFilePointerEx(file, sizeBefore, nullptr, FILE_BEGIN)
                         && ::SetEndOfFile(file);
    if (cutBack)
        flushToDisk(file, regular);
    // Once flushed the bytes are on the disk, whatever closing the handle says.
    ::CloseHandle(file);
    const qint64 before = regular ? qint64(sizeBefore.QuadPart) : -1;
    // The third value marks the outcome as uncertain: part of the bytes may still be in the file.
    // LogFile then keeps `before` as the offset where the append began.
    if (error != ERROR_SUCCESS)
        return {false, windowsErrorText(error), regular && !cutBack, before};
    return FileWriteResult::success(before);
}

FileLook lookAtFile(const QString &path, qint64 tailBytes)
{
    FileLook look = FileLook::nothing();
    const HANDLE file = openShared(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        // Read at once, because GetFileAttributesW below may replace the thread's last error.
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return look;
        // A folder cannot be opened as a file: the append says what stands there.
        const DWORD attributes = ::GetFileAttributesW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            look.exists = true;
            look.kind = FileKind::Folder;
            return look;
        }
        return FileLook::failure(QStringLiteral("cannot open the file to read how it ends (%1)")
                                     .arg(windowsErrorText(error)));
    }
    const DWORD type = ::GetFileType(file);
    if (type != FILE_TYPE_DISK) { // a device such as NUL: no end to look at
        ::CloseHandle(file);
        look.exists = true;
        look.kind = type == FILE_TYPE_PIPE ? FileKind::Pipe : FileKind::Device;
        return look;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        return FileLook::failure(
            QStringLiteral("cannot look at the file (%1)").arg(windowsErrorText(error)));
    }
    look.exists = true;
    look.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    look.kind = look.regular ? FileKind::Regular : FileKind::Folder;
    look.device = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves, widened before the shift: high 1 and low 5 give
    // 4294967301. With the volume serial number it tells LogFile whether the same file still
    // stands at the path.
    look.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    look.size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Never more than the file holds: asking for 2 bytes of 1000 reads from offset 998, asking for
    // 2 of 1 reads from 0.
    const qint64 count = std::min(tailBytes, look.size);
    if (count > 0) {
        look.tail.resize(count);
        LARGE_INTEGER from{};
        from.QuadPart = look.size - count;
        DWORD got = 0;
        if (!::SetFilePointerEx(file, from, nullptr, FILE_BEGIN)
            || !::ReadFile(file, look.tail.data(), DWORD(count), &got, nullptr) || got != count) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            return FileLook::failure(
                QStringLiteral("cannot read how the file ends (%1)").arg(windowsErrorText(error)));
        }
    }
    ::CloseHandle(file);
    return look;
}

FileWriteResult cutFileBack(const QString &path, qint64 size)
{
    // OPEN_EXISTING, so that cutting a file that has gone fails instead of making an empty one.
    const HANDLE file = openShared(path, GENERIC_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return {false, windowsErrorText(::GetLastError())};
    LARGE_INTEGER to{};
    to.QuadPart = size;
    DWORD error = ERROR_SUCCESS;
    if (!::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
        error = ::GetLastError();
    if (error == ERROR_SUCCESS)
        error = flushToDisk(file, true);
    ::CloseHandle(file);
    return error == ERROR_SUCCESS ? FileWriteResult::success()
                                  : FileWriteResult{false, windowsErrorText(error)};
}
