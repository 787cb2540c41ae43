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

// Puts the simulated module behind a pseudo-terminal and drives it from the Qt event loop. open()
// creates the device and a notifier on the master side; onReadable() passes arriving bytes to
// m_simulator, and write() sends the reply, at once or after the delay. A valid m_master is the
// mark of an open line, and the delayed paths check it because the line may have gone meanwhile.
// Every closing ends in hangUp(), which code running inside the notifier's signal reaches through
// hangUpLater().
PtyModule::PtyModule(SimulatorFaults faults, QObject *parent)
    : QObject(parent)
    , m_simulator(faults)
{}

PtyModule::~PtyModule()
{
    // Removes the link as well, and emits hungUp() if the line was still open, so connected slots
    // can run during destruction.
    hangUp();
}

bool PtyModule::open(QString *error)
{
    hangUp();
    // Reads errno, so it has to be called straight after the call that failed.
    auto fail = [error](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // Close-on-exec from the start: a program the test starts must not hold the line up.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master.isValid())
        return fail("cannot create a pseudo-terminal");
    // Both steps must come before the device side is opened below; Linux refuses to open a locked
    // one.
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return fail("cannot unlock the pseudo-terminal");
    const char *name = ::ptsname(master.get());
    if (!name)
        return fail("cannot name the pseudo-terminal");
    // ptsname() returns a buffer that a later call may overwrite, hence the copy.
    const QString devicePath = QString::fromLocal8Bit(name);

    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave.isValid())
        return fail("cannot open the pseudo-terminal's device");
    // A raw line: no echo of the logger's commands and no translation of CR.
    termios raw{};
    ::tcgetattr(slave.get(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave.get(), TCSANOW, &raw);

    // symlink() fails when the name exists, so a link left by an earlier run is removed first. Its
    // absence is no error.
    if (!m_linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(m_linkPath);
        ::unlink(link.constData());
        if (::symlink(QFile::encodeName(devicePath).constData(), link.constData()) != 0)
            return fail("cannot make the link to the device");
    }
    // Members change only past the last failure, so a failed open() leaves the line closed.
    m_master = std::move(master);
    m_slave = std::move(slave);
    m_devicePath = devicePath;
    m_notifier = std::make_unique<QSocketNotifier>(m_master.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PtyModule::onReadable);
    return true;
}

void PtyModule::hangUp()
{
    // Cleared even when the line is closed, which cancels a hang-up still queued by hangUpLater().
    m_hangUpDue = false;
    if (!m_master.isValid())
        return;
    // The notifier goes before the descriptor it watches, whose number the system may hand out
    // again once closed.
    m_notifier.reset();
    m_master.reset();
    m_slave.reset();
    if (!m_linkPath.isEmpty())
        QFile::remove(m_linkPath);
    // Comes last, so a slot sees the line fully closed and may call open() itself.
    emit hungUp();
}

void PtyModule::hangUpLater()
{
    if (m_hangUpDue || !m_master.isValid())
        return;
    m_hangUpDue = true;
    // The descriptor can stay readable until the timer runs, and the notifier would keep firing.
    m_notifier->setEnabled(false);
    // Dropped when the line is hung up, or opened anew, before it runs.
    QTimer::singleShot(0, this, [this] {
        if (m_hangUpDue)
            hangUp();
    });
}

void PtyModule::hangUpFor(std::chrono::milliseconds outage)
{
    // m_simulator is kept, so the input type and the reading counts survive the outage. cameBack()
    // comes only if open() succeeds, and devicePath() may differ by then.
    hangUp();
    QTimer::singleShot(outage, Qt::PreciseTimer, this, [this] {
        if (open())
            emit cameBack();
    });
}

QString PtyModule::lineSettings() const
{
    termios line{};
    // On Linux the master side reports the settings the other program made on the device side.
    if (!m_master.isValid() || ::tcgetattr(m_master.get(), &line) != 0)
        return {};
    const std::pair<speed_t, int> speeds[] = {{B1200, 1200},   {B2400, 2400},    {B4800, 4800},
                                              {B9600, 9600},   {B19200, 19200},  {B38400, 38400},
                                              {B57600, 57600}, {B115200, 115200}};
    // Stays 0 for a speed that is not in the table.
    int baud = 0;
    for (const auto &[code, value] : speeds)
        baud = cfgetospeed(&line) == code ? value : baud;
    const tcflag_t size = line.c_cflag & CSIZE;
    const int dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    // PARODD has a meaning only while PARENB is set, so that is tested first.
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
    const ssize_t n = ::read(m_master.get(), buffer, sizeof buffer);
    // No data yet is harmless; end of file or another error means the line is gone. m_slave
    // normally prevents that when the logger closes its end.
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        hangUpLater();
        return;
    }
    const QByteArray bytes(buffer, int(n));
    m_received += bytes;
    emit bytesReceived();

    // The commands take effect on arrival; only the sending is delayed.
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
    if (m_master.isValid() && !bytes.isEmpty())
        ::write(m_master.get(), bytes.constData(), size_t(bytes.size()));
    // Tested after sending, so the last allowed reply still leaves, and tested for an empty reply
    // too: with a limit of 0 the first bytes received end the line.
    if (m_simulator.shouldHangUp())
        hangUpLater();
}
