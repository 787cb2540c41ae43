// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// The installer's actions around the services that the recorder and the publisher install
// themselves: before an upgrade or a repair replaces the programs' files, StopServices
// stops every one of them that runs (a running program's file cannot be replaced), and
// after the files StartServices starts those again. Each service keeps its settings and
// its configuration, which the installer does not touch. The installer runs this library
// from its own table, without the programs' Qt: plain Win32 here.
#include "service/ServiceNames.h"

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

namespace {

// The two actions run in turn in the installer's script, which keeps nothing between them:
// the names of the services stopped wait here for the start.
constexpr wchar_t kKey[] = L"SOFTWARE\\tc8018\\Installer";
constexpr wchar_t kValue[] = L"ServicesToStart";
// The longest a service's stop takes is the recorder's, 15 s; a margin beyond that.
constexpr DWORD kStopWaitMs = 60000;

void tell(MSIHANDLE install, const std::wstring &text)
{
    PMSIHANDLE record = ::MsiCreateRecord(0);
    ::MsiRecordSetStringW(record, 0, (L"tc8018: " + text).c_str());
    ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

std::wstring errorText(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring result = size ? std::wstring(text, size) : L"error " + std::to_wstring(code);
    ::LocalFree(text);
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r'))
        result.pop_back();
    return result;
}

bool waitUntilStopped(SC_HANDLE service, ULONGLONG deadline)
{
    SERVICE_STATUS status{};
    while (::QueryServiceStatus(service, &status)) {
        if (status.dwCurrentState == SERVICE_STOPPED)
            return true;
        if (::GetTickCount64() > deadline)
            return false;
        ::Sleep(200);
    }
    return false;
}

bool saveNames(const std::vector<std::wstring> &names, DWORD *error)
{
    std::wstring list;
    for (const std::wstring &name : names)
        list += name + L'\0';
    list += L'\0';
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE,
                                       nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = ::RegSetValueExW(key, kValue, 0, REG_MULTI_SZ,
                                  reinterpret_cast<const BYTE *>(list.data()),
                                  DWORD(list.size() * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    *error = DWORD(status);
    return status == ERROR_SUCCESS;
}

// The names saved by the stop, which are then forgotten.
std::vector<std::wstring> takeNames()
{
    std::vector<std::wstring> names;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                       &size)
        != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> list(size / sizeof(wchar_t) + 2, L'\0');
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, list.data(),
                       &size)
        == ERROR_SUCCESS)
        for (const wchar_t *name = list.data(); *name; name += std::wcslen(name) + 1)
            names.emplace_back(name);
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); // only when it holds nothing else
    return names;
}

} // namespace

// A failure here does not stop the installation: a service still running when its file is
// replaced makes the installer ask for a restart of Windows, which the upgrade then needs.
extern "C" __declspec(dllexport) UINT __stdcall StopServices(MSIHANDLE install)
{
    SC_HANDLE manager =
        ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager) {
        tell(install, L"cannot open the service manager to stop the services: "
                          + errorText(::GetLastError()));
        return ERROR_SUCCESS;
    }
    DWORD error = 0;
    std::vector<std::wstring> names;
    if (!servicesOf(manager, SERVICE_ACTIVE, {kRecorderServices, kPublisherServices}, &names))
        tell(install, L"cannot list the services to stop them: " + errorText(::GetLastError()));
    std::vector<std::wstring> stopped;
    const ULONGLONG deadline = ::GetTickCount64() + kStopWaitMs;
    for (const std::wstring &name : names) {
        SC_HANDLE service =
            ::OpenServiceW(manager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS);
        SERVICE_STATUS status{};
        if (!service || !::ControlService(service, SERVICE_CONTROL_STOP, &status)) {
            tell(install, L"cannot stop the service " + name + L": " + errorText(::GetLastError()));
        } else {
            stopped.push_back(name);
            tell(install, L"stopping the service " + name + L" for the new files");
        }
        if (service)
            ::CloseServiceHandle(service);
    }
    for (const std::wstring &name : stopped) {
        SC_HANDLE service = ::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
        if (!service || !waitUntilStopped(service, deadline))
            tell(install, L"the service " + name + L" did not stop within "
                              + std::to_wstring(kStopWaitMs / 1000) + L" s");
        if (service)
            ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    if (!stopped.empty() && !saveNames(stopped, &error))
        tell(install, L"cannot keep the names of the stopped services in HKEY_LOCAL_MACHINE\\"
                          + std::wstring(kKey) + L": " + errorText(error)
                          + L"; start them again by hand after the installation");
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall StartServices(MSIHANDLE install)
{
    const std::vector<std::wstring> names = takeNames();
    if (names.empty())
        return ERROR_SUCCESS;
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
        tell(install, L"cannot open the service manager to start the services again: "
                          + errorText(::GetLastError()));
        return ERROR_SUCCESS;
    }
    for (const std::wstring &name : names) {
        SC_HANDLE service = ::OpenServiceW(manager, name.c_str(), SERVICE_START);
        if (!service || !::StartServiceW(service, 0, nullptr))
            tell(install, L"cannot start the service " + name + L" again: "
                              + errorText(::GetLastError()) + L"; start it with \"net start " + name
                              + L"\"");
        else
            tell(install, L"started the service " + name + L" again");
        if (service)
            ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return ERROR_SUCCESS;
}
