// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/AlarmHook.h"

#include "record/ProcessGroup.h"

#include <QProcess>
#include <QTimer>

// Starts the alarm command as a separate process and follows it by signals, so run() does not wait
// for its end and an event loop must be running. Each process owns its ProcessGroup and deadline
// timer, which go when it is deleted. Overlapping runs share m_running and m_failing, so failures
// are told for the command, not for each run.
AlarmHook::AlarmHook(QString program, QStringList arguments, Tell tell, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_tell(std::move(tell))
{}

void AlarmHook::run(const QProcessEnvironment &alarm)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inserted last, the alarm's variables replace inherited ones of the same name.
    environment.insert(alarm);
    process->setProcessEnvironment(environment);
    process->setProgram(m_program);
    process->setArguments(m_arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    // Its output goes where the recorder's does: into the journal under systemd.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // What the command starts (a shell's children, a horn's helper) ends with it at its time.
    auto *group = new ProcessGroup(*process);
    auto *deadline = new QTimer(process);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, process, [this, group] {
        failed(QStringLiteral("it had not ended after %1 s and was killed")
                   .arg(double(m_timeout.count()) / 1000));
        group->killAll();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // After FailedToStart no finished() follows, so only that error does the clean-up here;
        // doing it for others would count the run down twice.
        if (error != QProcess::FailedToStart)
            return; // a crash or a kill is told when it finishes
        failed(QStringLiteral("it could not be started: %1").arg(process->errorString()));
        --m_running;
        process->deleteLater();
    });
    connect(process, &QProcess::finished, this,
            [this, process, deadline](int code, QProcess::ExitStatus status) {
                // The single-shot timer is inactive once it has fired. This must be read before
                // stop(), which would make every run look killed.
                const bool killed = !deadline->isActive();
                deadline->stop();
                // After the deadline a crash exit is not reported again: the timeout handler has
                // already done so.
                if (status == QProcess::CrashExit && !killed)
                    failed(QStringLiteral("it ended abnormally (%1)").arg(process->errorString()));
                else if (status == QProcess::NormalExit && code != 0)
                    failed(QStringLiteral("it exited with status %1").arg(code));
                else if (status == QProcess::NormalExit && m_failing.over()) {
                    m_tell(NoticeText::Level::Notice,
                           QStringLiteral("The alarm command %1 works again.").arg(m_program));
                }
                --m_running;
                process->deleteLater();
            });
    // Counted before start(), since a failed start may be signalled from within it and its handler
    // counts down.
    ++m_running;
    deadline->start(m_timeout);
    process->start();
    group->started();
}

void AlarmHook::failed(const QString &why)
{
    if (!m_failing.first())
        return;
    m_tell(NoticeText::Level::Error,
           QStringLiteral("The alarm command %1 failed: %2. The alarms are still logged here; "
                          "check the command, which runs again at the next alarm.")
               .arg(m_program, why));
}
