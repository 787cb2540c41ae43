// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "service/EventLog.h"

#include "platform/WindowsErrorText.h"

#include <QDir>

#include <windows.h>

#include <mutex>

namespace {

// The one message of the program's message table: its text is the notice's text.
constexpr DWORD kNoticeEvent = 1;

std::mutex g_mutex; // the service manager's threads tell too
// Null while no source is open. open() sets it and close() clears it, and both they and the
// readers hold g_mutex while they touch it.
HANDLE g_source = nullptr;

// The path is relative to HKEY_LOCAL_MACHINE. Registering and unregistering both build it here, so
// they address the same key.
QString sourceKey(const QString &source)
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + source;
}

} // namespace

bool EventLog::open(const QString &source, QString *error)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A source already open is kept, whatever name this call gives; only after close() can another
    // be opened.
    if (g_source)
        return true;
    g_source = ::RegisterEventSourceW(nullptr, reinterpret_cast<LPCWSTR>(source.utf16()));
    if (!g_source) {
        *error = QStringLiteral("cannot open the event log for the source %1: %2")
                     .arg(source, windowsErrorText(::GetLastError()));
        return false;
    }
    return true;
}

void EventLog::close()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_source)
        ::DeregisterEventSource(g_source);
    // With the handle cleared, a second close() does nothing and report() returns early.
    g_source = nullptr;
}

bool EventLog::isOpen()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_source != nullptr;
}

void EventLog::report(const QByteArray &line)
{
    // Held until ReportEventW returns, so that close() on another thread cannot deregister the
    // handle in the middle of a report.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_source)
        return;
    // Stays for "<6>", for other prefixes and for lines without one.
    WORD type = EVENTLOG_INFORMATION_TYPE;
    QByteArray text = line;
    if (text.startsWith("<3>"))
        type = EVENTLOG_ERROR_TYPE;
    else if (text.startsWith("<4>"))
        type = EVENTLOG_WARNING_TYPE;
    // Drops whatever single character stands between the brackets: "<4>disk full\n" ends as the
    // warning "disk full", while "<12>x" stays whole.
    if (text.size() >= 3 && text[0] == '<' && text[2] == '>')
        text.remove(0, 3);
    while (text.endsWith('\n'))
        text.chop(1);
    // Must outlive the call below, since strings only points into its buffer.
    const QString message = QString::fromUtf8(text);
    LPCWSTR strings[] = {reinterpret_cast<LPCWSTR>(message.utf16())};
    // A notice the log refuses is still on standard error, when there is one; there is
    // nowhere else to tell that the log refused it.
    ::ReportEventW(g_source, type, 0, kNoticeEvent, nullptr, 1, 0, strings, nullptr);
}

bool EventLog::registerSource(const QString &source, const QString &program, QString *error)
{
    HKEY key = nullptr;
    // Opens the key if it already exists, so registering again just overwrites its values.
    LSTATUS status =
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(sourceKey(source).utf16()),
                          0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const QString file = QDir::toNativeSeparators(program);
        // The size is in bytes and counts the closing null: a path of 10 characters gives 22.
        status = ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                  reinterpret_cast<const BYTE *>(file.utf16()),
                                  DWORD((file.size() + 1) * sizeof(wchar_t)));
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        // Skipped after a failure, so that status keeps the first error for the message.
        if (status == ERROR_SUCCESS)
            status = ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                                      reinterpret_cast<const BYTE *>(&types), sizeof types);
        ::RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        *error = QStringLiteral("cannot register the event source %1 (HKEY_LOCAL_MACHINE\\%2): %3")
                     .arg(source, sourceKey(source), windowsErrorText(DWORD(status)));
        return false;
    }
    return true;
}

bool EventLog::unregisterSource(const QString &source, QString *error)
{
    const LSTATUS status =
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(sourceKey(source).utf16()));
    // A key that is already gone counts as removed, so removal can be repeated.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        *error = QStringLiteral("cannot remove the event source %1 (HKEY_LOCAL_MACHINE\\%2): %3")
                     .arg(source, sourceKey(source), windowsErrorText(DWORD(status)));
        return false;
    }
    return true;
}
