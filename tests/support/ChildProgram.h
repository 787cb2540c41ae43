// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// One program a suite runs beside it (the recorder, a publisher), its standard error
// kept in `messages`; killed if it still runs when the suite lets it go.
class ChildProgram {
public:
    ChildProgram(const QString &program, const QStringList &arguments,
                 const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { messages += m_process.readAllStandardError(); });
        m_process.start(program, arguments);
    }
    ~ChildProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    // Only while it runs: a process number of 0 would signal the suite's own group.
    void signal(int number)
    {
        if (const qint64 pid = m_process.processId(); pid > 0)
            ::kill(pid_t(pid), number);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool waitForExit(int ms = 15000)
    {
        const bool ended =
            QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, ms);
        messages += m_process.readAllStandardError();
        return ended;
    }
    int exitCode() const
    {
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // SIGTERM, and its exit status once it ended (-1 for none in time, or a crash).
    int stop()
    {
        signal(SIGTERM);
        return waitForExit(20000) ? exitCode() : -1;
    }
    bool waitToTell(const QByteArray &text, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return messages.contains(text); }, ms);
    }

    QByteArray messages;

private:
    QProcess m_process;
};
