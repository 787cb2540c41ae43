// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/PublishState.h"

#include "platform/WindowsErrorText.h"

#include <QDir>
#include <QFile>

#include <windows.h>

namespace {

LPCWSTR wide(const QString &text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

} // namespace

QString PublishState::stateFolder()
{
    // A service's own folder when it names one (the first of a list), else the user's.
    QString folder = QDir::fromNativeSeparators(
        qEnvironmentVariable("STATE_DIRECTORY").section(QDir::listSeparator(), 0, 0));
    if (QDir::isRelativePath(folder)) {
        folder = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
        if (folder.isEmpty() || QDir::isRelativePath(folder))
            folder = QDir::homePath() + QStringLiteral("/AppData/Local");
        folder += QStringLiteral("/tc8018");
    }
    return folder;
}

bool PublishState::replaceFile(const QString &statePath, const QString &, const QByteArray &bytes,
                               QString *error)
{
    // A new file beside the old one, on the disk before it takes the old one's name, and
    // the name change written through: the old state stays whole until the new one is.
    const QString path = QDir::toNativeSeparators(statePath);
    const QString temporary = path + QStringLiteral(".new");
    const auto failed = [&](const char *step, DWORD code) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(step), windowsErrorText(code));
        return false;
    };
    HANDLE file = ::CreateFileW(wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failed("cannot create the new state file", ::GetLastError());
    DWORD written = 0;
    const bool whole = ::WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr)
                       && written == DWORD(bytes.size());
    const DWORD writeError = whole ? 0 : (::GetLastError() ? ::GetLastError() : ERROR_DISK_FULL);
    const bool synced = whole && ::FlushFileBuffers(file);
    const DWORD syncError = synced ? 0 : ::GetLastError();
    ::CloseHandle(file);
    if (!whole || !synced) {
        ::DeleteFileW(wide(temporary));
        return whole ? failed("cannot bring the new state file to the disk", syncError)
                     : failed("cannot write the new state file", writeError);
    }
    if (!::MoveFileExW(wide(temporary), wide(path),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(wide(temporary));
        return failed("cannot put the new state file in place", code);
    }
    return true;
}
