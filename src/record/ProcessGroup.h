// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QObject>

class QProcess;

// A command and every process it starts, so that all of them end together: a process
// group of its own on POSIX, a job object on Windows. Made before the process starts, as
// a child of it.
class ProcessGroup : public QObject {
    Q_OBJECT
public:
    explicit ProcessGroup(QProcess &process);
    ~ProcessGroup() override;

    // Once start() has returned: puts the process into the group, where that comes after.
    void started();
    // Kills the command and whatever it started that is still in the group.
    void killAll();

private:
    QProcess &m_process;
    void *m_job = nullptr; // the job object, on Windows
};
