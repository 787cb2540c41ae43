// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/StopRequests.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

int pipeEnds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

void handler(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here; a full socket already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

StopRequests::StopRequests(QObject *parent)
    : QObject(parent)
{}

StopRequests::~StopRequests()
{
    if (pipeEnds[0] < 0)
        return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (const int signal : kSignals)
        ::sigaction(signal, &standard, nullptr);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

bool StopRequests::install(QString *error)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        *error = QStringLiteral("cannot make the socket pair that carries the stop signals: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        pipeEnds[0] = pipeEnds[1] = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopRequests::readPending);
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        if (::sigaction(signal, &action, nullptr) != 0) {
            *error = QStringLiteral("cannot catch signal %1 (%2): %3")
                         .arg(signal)
                         .arg(QString::fromLocal8Bit(::strsignal(signal)),
                              QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    // A file-size limit (ulimit -f, LimitFSIZE=) reached by a log file: the write fails with
    // EFBIG, as on a full disk, and the lines are kept, instead of the signal ending the
    // recorder in the middle of a row.
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    if (::sigaction(SIGXFSZ, &ignored, nullptr) != 0) {
        *error = QStringLiteral("cannot ignore SIGXFSZ, the signal of a file-size limit: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void StopRequests::readPending()
{
    unsigned char byte = 0;
    int last = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1)
        last = byte;
    if (last != 0)
        emit stopRequested(signalName(last));
}
