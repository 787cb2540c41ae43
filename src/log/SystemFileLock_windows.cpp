// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/SystemFileLock.h"
#include "platform/WindowsErrorText.h"

#include <QDir>

#include <qt_windows.h>

namespace {

// A byte range far past any log file's end: locking it keeps other loggers off, and the
// appends, which write at the file's end, never meet it.
constexpr DWORD kRangeHigh = 0x40000000;

} // namespace

SystemFileLock::~SystemFileLock()
{
    release();
}

SystemFileLock::Outcome SystemFileLock::take(const QString &path)
{
    release();
    m_error.clear();
    m_holder.clear();
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                      GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_error = windowsErrorText(::GetLastError());
        return Outcome::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        m_error = windowsErrorText(::GetLastError());
        ::CloseHandle(file);
        return Outcome::Failed;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kRangeHigh;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION)
            return Outcome::HeldByOther;
        m_error = windowsErrorText(error);
        return Outcome::Failed;
    }
    m_handle = reinterpret_cast<qintptr>(file);
    m_identity = {info.dwVolumeSerialNumber,
                  (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return Outcome::Taken;
}

void SystemFileLock::release()
{
    if (m_handle == kNone)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // the lock goes with the handle
    m_handle = kNone;
    m_identity = {};
}
