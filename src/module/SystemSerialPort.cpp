// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/SystemSerialPort.h"
#include "notice/NoticeText.h"

#include <QFileInfo>
#include <QSignalBlocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

QSerialPort::Parity toQt(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::Even:
        return QSerialPort::EvenParity;
    case LineSettings::Parity::Odd:
        return QSerialPort::OddParity;
    case LineSettings::Parity::Mark:
        return QSerialPort::MarkParity;
    case LineSettings::Parity::Space:
        return QSerialPort::SpaceParity;
    case LineSettings::Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(LineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case LineSettings::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case LineSettings::StopBits::Two:
        return QSerialPort::TwoStop;
    case LineSettings::StopBits::One:
        break;
    }
    return QSerialPort::OneStop;
}

} // namespace

SystemSerialPort::SystemSerialPort(QMap<int, QString> devices, QObject *parent)
    : MappedSerialPort(std::move(devices), parent)
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &SystemSerialPort::onErrorOccurred);
}

SerialPort::OpenResult SystemSerialPort::open()
{
    if (m_port.isOpen())
        return {};
    const QString device = devicePath();
    if (device.isEmpty())
        return noDeviceSet();

    // While an adapter is unplugged a lost port is tried at every channel step: one
    // look at the path costs far less than QSerialPort's lock file dance.
    if (!QFileInfo::exists(device))
        return openFailure(QSerialPort::DeviceNotFoundError);
    m_port.setPortName(device);
    // What fails here is told by the result alone, not as a lost connection as well.
    const QSignalBlocker openErrorsAreTheResults(m_port);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const OpenResult result = openFailure(m_port.error());
        m_port.clearError();
        return result;
    }
    // The line may hold what crossed it while the port was closed and its far end stayed
    // (a pseudo-terminal, a device server): a reply nobody collected, which would be taken
    // for the next command's reply; on a real line also a command still waiting to leave.
    const bool configured = m_port.setBaudRate(m_settings.baudRate)
                            && m_port.setParity(toQt(m_settings.parity))
                            && m_port.setDataBits(QSerialPort::DataBits(m_settings.dataBits))
                            && m_port.setStopBits(toQt(m_settings.stopBits))
                            && m_port.setFlowControl(QSerialPort::NoFlowControl)
                            && m_port.clear(QSerialPort::AllDirections);
    if (!configured) {
        const QString reason = m_port.errorString();
        if (m_port.isOpen())
            m_port.close();
        m_port.clearError();
        return cannotSetLine(reason);
    }
    return {};
}

SerialPort::OpenResult SystemSerialPort::openFailure(QSerialPort::SerialPortError error) const
{
    const QString device = devicePath();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return cannotOpen(OpenFailure::Absent,
                          (QStringLiteral("the device does not exist. Check that the serial "
                                          "adapter is plugged in and that %1 is the port the "
                                          "module is on, then ")
                           + NoticeText::startAgain() + QStringLiteral("."))
                              .arg(portLabel()));
    case QSerialPort::PermissionError: {
        // QSerialPort reports a port locked by another program as a permission error too;
        // if we may read and write the device, somebody else holds it.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0) {
            return cannotOpen(OpenFailure::Busy,
                              (QStringLiteral("another program is using the port. Close that "
                                              "program, then ")
                               + NoticeText::startAgain() + QStringLiteral(".")));
        }
        return cannotOpen(OpenFailure::Denied,
                          (QStringLiteral("permission denied. ") + NoticeText::letUserOpenPort()
                           + QStringLiteral(", then ") + NoticeText::startAgain()
                           + QStringLiteral(".")));
    }
    default:
        return cannotOpen(error == QSerialPort::UnsupportedOperationError
                              ? OpenFailure::NotSerialPort
                              : OpenFailure::Other,
                          (QStringLiteral("%1. Check the port and its cable, then ")
                           + NoticeText::startAgain() + QStringLiteral("."))
                              .arg(m_port.errorString()));
    }
}

void SystemSerialPort::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool SystemSerialPort::isOpen() const
{
    return m_port.isOpen();
}

void SystemSerialPort::send(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return;
    // Out now, without blocking, rather than on a later pass of the event loop: the
    // command leaves when its timer fires. Straight to the descriptor when nothing of an
    // earlier command waits in QSerialPort's buffer: QSerialPort would buffer the bytes
    // and watch the line for room, waking the loop three times more per command. What
    // the line does not take at once goes the buffered way, behind what waits there
    // already, which also reports a failed write.
    qint64 written = 0;
    if (m_port.bytesToWrite() == 0) {
        const ssize_t result =
            ::write(int(m_port.handle()), bytes.constData(), size_t(bytes.size()));
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // QSerialPort would report this with a text left over from an earlier call.
            lose(errno == EIO || errno == ENXIO || errno == EPIPE
                     ? QStringLiteral("the device was unplugged or hung up")
                     : QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        written = std::max<qint64>(0, result);
        if (written == bytes.size())
            return;
    }
    m_port.write(bytes.mid(written));
    m_port.flush();
}

QByteArray SystemSerialPort::receive()
{
    if (!m_port.isOpen())
        return {};
    return m_port.readAll();
}

void SystemSerialPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::UnsupportedOperationError: // control lines a pseudo-terminal lacks
    case QSerialPort::TimeoutError:
        return;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        break;
    default:
        return; // errors of open() and of the settings are reported by open()
    }
    if (!m_port.isOpen())
        return;
    if (error != QSerialPort::WriteError && readHadNothingYet()) {
        // A read that found no byte yet, or that a signal interrupted, says nothing about
        // the line. QSerialPort stops watching it after such a read: watch it again.
        m_port.clearError();
        m_port.setReadBufferSize(m_port.readBufferSize());
        return;
    }

    // Release the port at once: left open, a hung-up device keeps signalling errors
    // in a tight loop. A resource error is a device that went away; a line that was hung
    // up (an adapter pulled out) reads as an end of file. The system's text for either is
    // often left over from an earlier call.
    lose(error == QSerialPort::ResourceError || lineHungUp()
             ? QStringLiteral("the device was unplugged or hung up")
             : m_port.errorString());
}

bool SystemSerialPort::lineHungUp() const
{
    pollfd line{int(m_port.handle()), POLLIN, 0};
    return ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR)) != 0;
}

bool SystemSerialPort::readHadNothingYet() const
{
    // QSerialPort keeps only the system's text of the failed read.
    const QString text = m_port.errorString();
    for (const int transient : {EAGAIN, EWOULDBLOCK, EINTR}) {
        if (text == QString::fromLocal8Bit(std::strerror(transient)))
            return true;
    }
    return false;
}

void SystemSerialPort::lose(const QString &reason)
{
    m_port.close();
    emit failed(lostConnection(reason));
}
