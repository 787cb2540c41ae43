// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>

// Tells the service manager how the recorder is doing, over the notify socket it names in
// NOTIFY_SOCKET: ready, alive (when it asks for that in WATCHDOG_USEC), stopping, and a
// start that takes longer than the manager waits for. Without the socket it does nothing.
// On Windows it tells the service manager the service's state when the recorder runs as a
// service, and puts its notices in the event log.
class ServiceNotify {
public:
    explicit ServiceNotify(const QProcessEnvironment &environment);
    ~ServiceNotify();
    ServiceNotify(const ServiceNotify &) = delete;
    ServiceNotify &operator=(const ServiceNotify &) = delete;

    void ready() { send("READY=1"); }
    void alive() { send("WATCHDOG=1"); }
    void stopping() { send("STOPPING=1"); }
    // Before it is ready: it needs `time` more from now, past the start's time limit.
    void extendTimeout(std::chrono::milliseconds time)
    {
        send("EXTEND_TIMEOUT_USEC=" + QByteArray::number(qint64(time.count()) * 1000));
    }
    // How often the manager wants to hear the recorder is alive; zero when it does not.
    std::chrono::milliseconds watchdogInterval() const { return m_watchdog; }
    // One notice line as it goes to standard error, for a log of the system's where the
    // manager does not read standard error.
    static void notice(const QByteArray &line);

private:
    void send(const QByteArray &state);

    QByteArray m_socketPath;
    std::chrono::milliseconds m_watchdog{0};
    int m_socket = -1;
    QString m_toldFailure;
};
