// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "notice/NoticeText.h"
#include "platform/TellOnce.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Runs the alarm command, without a shell, once for each alarm's start and end, with the
// alarm in its environment. The scan never waits for it: each run is a process of its
// own, and one that has not ended after the time allowed is killed, with every process it
// started that is still running. A command that fails
// is told once, and told again only after it has worked in between.
class AlarmHook : public QObject {
    Q_OBJECT
public:
    using Tell = std::function<void(NoticeText::Level, const QString &)>;
    static constexpr std::chrono::milliseconds kTimeout{30000};

    AlarmHook(QString program, QStringList arguments, Tell tell, QObject *parent = nullptr);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Starts the command with these variables added to the recorder's environment.
    void run(const QProcessEnvironment &alarm);
    int running() const { return m_running; }

private:
    void failed(const QString &why);

    QString m_program;
    QStringList m_arguments;
    Tell m_tell;
    std::chrono::milliseconds m_timeout = kTimeout;
    TellOnce m_failing;
    int m_running = 0;
};
