// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <windows.h>

#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

// The names the programs' Windows services are known by: the program's name alone, or with
// "-" and their settings' name. The installer, which stops them all around an upgrade,
// finds them by these too; no Qt here, which the installer's actions go without.
inline constexpr wchar_t kRecorderServices[] = L"tc8018-record";
inline constexpr wchar_t kPublisherServices[] = L"tc8018-publish";

// Whether the service's name is one of a program's, the program's name being prefix.
inline bool isServiceOf(const wchar_t *prefix, const wchar_t *name)
{
    const size_t length = std::wcslen(prefix);
    return ::_wcsnicmp(name, prefix, length) == 0
           && (name[length] == L'\0' || name[length] == L'-');
}

// The names of the services in the states asked for (SERVICE_ACTIVE, SERVICE_STATE_ALL)
// that are the programs', the programs' names being prefixes; false, with the system's
// error code left for GetLastError(), when the manager does not list them.
inline bool servicesOf(SC_HANDLE manager, DWORD states,
                       std::initializer_list<const wchar_t *> prefixes,
                       std::vector<std::wstring> *names)
{
    DWORD needed = 0, count = 0, resume = 0;
    std::vector<BYTE> buffer;
    BOOL listed = FALSE;
    do {
        buffer.resize(buffer.size() + needed);
        listed = ::EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, states,
                                         buffer.data(), DWORD(buffer.size()), &needed, &count,
                                         &resume, nullptr);
    } while (!listed && ::GetLastError() == ERROR_MORE_DATA && needed > 0);
    if (!listed)
        return false;
    const auto *entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW *>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        for (const wchar_t *prefix : prefixes)
            if (isServiceOf(prefix, entries[i].lpServiceName))
                names->emplace_back(entries[i].lpServiceName);
    return true;
}
