// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/ProcessGroup.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

ProcessGroup::ProcessGroup(QProcess &process)
    : QObject(&process)
    , m_process(process)
{
    // In the child, between fork and exec: a group of its own, whose number is its own.
    // Should that fail, only the command itself is killed at its time. The file-size limit's
    // signal, which the recorder ignores, is the command's own again.
    m_process.setChildProcessModifier([] {
        [[maybe_unused]] const int grouped = ::setpgid(0, 0);
        [[maybe_unused]] const auto previous = std::signal(SIGXFSZ, SIG_DFL);
    });
}

ProcessGroup::~ProcessGroup() = default;

void ProcessGroup::started() {}

void ProcessGroup::killAll()
{
    const qint64 pid = m_process.processId();
    // The group is gone when all of it has ended; the command itself is killed anyway.
    if (pid > 0) {
        [[maybe_unused]] const int killed = ::kill(-pid_t(pid), SIGKILL);
    }
    m_process.kill();
}
