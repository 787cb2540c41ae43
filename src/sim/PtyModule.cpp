// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "sim/PtyModule.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

PtyModule::PtyModule(SimulatorFaults faults, QObject *parent)
    : QObject(parent)
    , m_simulator(faults)
{}

PtyModule::~PtyModule()
{
    hangUp();
}

bool PtyModule::open(QString *error)
{
    auto fail = [error](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return fail("cannot create a pseudo-terminal");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("cannot unlock the pseudo-terminal");
    const char *name = ::ptsname(m_master);
    if (!name)
        return fail("cannot name the pseudo-terminal");
    m_devicePath = QString::fromLocal8Bit(name);

    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0)
        return fail("cannot open the pseudo-terminal's device");
    // A raw line: no echo of the logger's commands and no translation of CR.
    termios raw{};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyModule::onReadable);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    if (!m_linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(m_linkPath);
        ::unlink(link.constData());
        if (::symlink(QFile::encodeName(m_devicePath).constData(), link.constData()) != 0)
            return fail("cannot make the link to the device");
    }
    return true;
}

void PtyModule::hangUp()
{
    if (m_master < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_master);
    ::close(m_slave);
    m_master = m_slave = -1;
    if (!m_linkPath.isEmpty())
        QFile::remove(m_linkPath);
    emit hungUp();
}

void PtyModule::hangUpFor(std::chrono::milliseconds outage)
{
    hangUp();
    QTimer::singleShot(outage, Qt::PreciseTimer, this, [this] {
        if (open())
            emit cameBack();
    });
}

QString PtyModule::lineSettings() const
{
    termios line{};
    if (m_master < 0 || ::tcgetattr(m_master, &line) != 0)
        return {};
    const std::pair<speed_t, int> speeds[] = {{B1200, 1200},   {B2400, 2400},    {B4800, 4800},
                                              {B9600, 9600},   {B19200, 19200},  {B38400, 38400},
                                              {B57600, 57600}, {B115200, 115200}};
    int baud = 0;
    for (const auto &[code, value] : speeds)
        baud = cfgetospeed(&line) == code ? value : baud;
    const tcflag_t size = line.c_cflag & CSIZE;
    const int dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const char parity = !(line.c_cflag & PARENB) ? 'n' : (line.c_cflag & PARODD) ? 'o' : 'e';
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baud)
        .arg(QLatin1Char(parity))
        .arg(dataBits)
        .arg(line.c_cflag & CSTOPB ? 2 : 1);
}

void PtyModule::onReadable()
{
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && errno == EAGAIN)
            return;
        hangUp();
        return;
    }
    const QByteArray bytes(buffer, int(n));
    m_received += bytes;
    emit bytesReceived();

    const QByteArray reply = m_simulator.receive(bytes);
    const auto delay = m_simulator.faults().replyDelay;
    if (delay.count() > 0) {
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, reply] { write(reply); });
    } else {
        write(reply);
    }
}

void PtyModule::write(const QByteArray &bytes)
{
    if (m_master >= 0 && !bytes.isEmpty())
        ::write(m_master, bytes.constData(), size_t(bytes.size()));
    if (m_simulator.shouldHangUp())
        QTimer::singleShot(0, this, &PtyModule::hangUp);
}
