// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Sends state messages to the service manager as datagrams on a Unix socket. The constructor takes
// the socket's name and the watchdog interval from the environment; the socket itself is opened at
// the first send and kept until destruction. A failed send is reported on standard error and does
// not stop the recorder.
ServiceNotify::ServiceNotify(const QProcessEnvironment &environment)
    : m_socketPath(environment.value(QStringLiteral("NOTIFY_SOCKET")).toLocal8Bit())
{
    bool ok = false;
    const qint64 usec = environment.value(QStringLiteral("WATCHDOG_USEC")).toLongLong(&ok);
    const QString pid = environment.value(QStringLiteral("WATCHDOG_PID"));
    // A WATCHDOG_PID of another process means the variables were inherited and the watchdog is not
    // ours. Microseconds become milliseconds, 30000000 giving 30000; 500 would give 0, which means
    // no watchdog, so 1 is the least.
    if (ok && usec > 0 && (pid.isEmpty() || pid.toLongLong() == qint64(::getpid())))
        m_watchdog = std::chrono::milliseconds(std::max<qint64>(1, usec / 1000));
}

ServiceNotify::~ServiceNotify()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

// The journal reads standard error.
void ServiceNotify::notice(const QByteArray &) {}

void ServiceNotify::send(const QByteArray &state)
{
    if (m_socketPath.isEmpty())
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract socket is named with a leading @, which stands for the zero byte.
    if (m_socketPath.size() >= qsizetype(sizeof address.sun_path)
        || (m_socketPath[0] != '/' && m_socketPath[0] != '@')) {
        if (m_toldFailure.isEmpty()) {
            // Any text that is not empty marks the bad address as told, so later sends stay quiet.
            m_toldFailure = QStringLiteral("bad address");
            std::fprintf(stderr,
                         "<4>NOTIFY_SOCKET \"%s\" is neither a path nor an abstract socket "
                         "name: the service manager is not told how the recorder is doing.\n",
                         m_socketPath.constData());
        }
        return;
    }
    // Fits, because names as long as sun_path were turned away above; the rest of the address is
    // zero.
    std::memcpy(address.sun_path, m_socketPath.constData(), size_t(m_socketPath.size()));
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    // The length covers the name and no zero after it: in an abstract name every counted byte
    // belongs to the name, so a longer length would address another socket.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + m_socketPath.size());
    // Opened again at the next send if this fails. Close-on-exec keeps it from programs the
    // recorder starts.
    if (m_socket < 0)
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Stays -1 when there is no socket, so errno below is then the one socket() left.
    ssize_t sent = -1;
    if (m_socket >= 0)
        sent = ::sendto(m_socket, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&address), length);
    if (sent == ssize_t(state.size())) {
        // Forgotten after a success, so that the same failure is told again if it comes back.
        m_toldFailure.clear();
        return;
    }
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    if (why != m_toldFailure) { // once per reason, not at every beat
        m_toldFailure = why;
        std::fprintf(stderr,
                     "<4>Cannot tell the service manager \"%s\" over %s: %s. Check the "
                     "service's socket settings; the recorder goes on.\n",
                     state.constData(), m_socketPath.constData(), qPrintable(why));
    }
}
