// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/SystemFileLock.h"
#include "platform/WindowsErrorText.h"

#include <qt_windows.h>

namespace {

// The hold is a named kernel object whose name is the file's identity, the volume's serial
// number and the file's index: every path or hard link to the file gives the same name, and
// the object lives as long as a handle to it is open. Unlike a lock on the file's bytes, it
// leaves the file as free to others as before (they may read, rename or remove it), and
// nothing but this handle is held open for the run.
HANDLE holdObject(const QString &name)
{
    for (const char *space : {"Global\\", "Local\\"}) {
        // The global space reaches loggers in other sessions (a service); where this user
        // may not make objects there, the session's own space still keeps off the others.
        const QString full = QLatin1String(space) + name;
        const HANDLE object =
            ::CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t *>(full.utf16()));
        if (object || ::GetLastError() != ERROR_ACCESS_DENIED)
            return object;
    }
    return nullptr;
}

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
    const std::optional<FileIdentity> found = FileIdentity::ofPath(path, &m_error);
    if (!found)
        return Outcome::Failed;
    const FileIdentity identity = *found;
    const HANDLE object = holdObject(QStringLiteral("tc8018-log-file-%1-%2")
                                         .arg(identity.device, 0, 16)
                                         .arg(identity.inode, 0, 16));
    if (!object) {
        m_error = windowsErrorText(::GetLastError());
        return Outcome::Failed;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(object);
        return Outcome::HeldByOther;
    }
    m_handle = reinterpret_cast<qintptr>(object);
    m_identity = identity;
    return Outcome::Taken;
}

void SystemFileLock::release()
{
    if (m_handle == kNone)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // the hold goes with the last handle
    m_handle = kNone;
    m_identity = {};
}
