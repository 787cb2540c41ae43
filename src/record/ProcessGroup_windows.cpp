// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/ProcessGroup.h"

#include <QProcess>

#include <windows.h>

#include <tlhelp32.h>

namespace {

// Lets a process that was made suspended run: its threads, all of them its first.
void resumeThreadsOf(DWORD pid)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread == nullptr)
            continue;
        if (ResumeThread(thread) == DWORD(-1)) {
            // Nothing more to do: the time limit still kills it, suspended or not.
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

} // namespace

ProcessGroup::ProcessGroup(QProcess &process)
    : QObject(&process)
    , m_process(process)
{
    m_job = CreateJobObjectW(nullptr, nullptr);
    if (m_job == nullptr)
        return; // only the command itself is killed at its time
    // Made suspended, it is in the job before it can start anything of its own.
    m_process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_SUSPENDED; });
}

ProcessGroup::~ProcessGroup()
{
    if (m_job != nullptr)
        CloseHandle(m_job);
}

void ProcessGroup::started()
{
    const qint64 pid = m_process.processId();
    if (m_job == nullptr || pid <= 0)
        return;
    const HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (process != nullptr) {
        if (!AssignProcessToJobObject(m_job, process)) {
            CloseHandle(m_job); // not in it: killAll() kills the command alone
            m_job = nullptr;
        }
        CloseHandle(process);
    }
    resumeThreadsOf(DWORD(pid));
}

void ProcessGroup::killAll()
{
    if (m_job == nullptr || !TerminateJobObject(m_job, 1))
        m_process.kill();
}
