// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/MappedSerialPort.h"
#include "notice/NoticeText.h"

// Holds which device to open and how to set its line, and words the failures for the subclasses
// that do the opening. The setters only store: SystemSerialPort reads the path and settings in
// open(), so a change made while the port is open waits for the next open. A named device takes
// precedence over the port number in both path and label.
MappedSerialPort::MappedSerialPort(QMap<int, QString> devices, QObject *parent)
    : SerialPort(parent)
    , m_devices(std::move(devices))
{}

void MappedSerialPort::setPortNumber(int portNumber)
{
    m_portNumber = portNumber;
}

void MappedSerialPort::setLineSettings(const QString &text)
{
    // A text that doesn't parse leaves the settings as they were, and the caller learns of it only
    // through the logged warning.
    if (const auto settings = LineSettings::fromText(text))
        m_settings = *settings;
    else
        qWarning("Ignoring serial line settings \"%s\": not of the form 9600,n,8,1",
                 qPrintable(text));
}

void MappedSerialPort::setNamedDevice(const QString &device)
{
    m_namedDevice = device;
}

QString MappedSerialPort::portLabel() const
{
    return m_namedDevice.isEmpty() ? SerialPort::portLabel() : m_namedDevice;
}

QString MappedSerialPort::devicePath() const
{
    // value() gives an empty string for a number that has no mapping, which open() answers with
    // noDeviceSet().
    return m_namedDevice.isEmpty() ? m_devices.value(m_portNumber) : m_namedDevice;
}

QString MappedSerialPort::where() const
{
    // A named device is its own label, so the form below would show its path twice.
    if (!m_namedDevice.isEmpty())
        return m_namedDevice;
    const QString device = devicePath();
    return device.isEmpty() ? portLabel() : QStringLiteral("%1 (%2)").arg(portLabel(), device);
}

SerialPort::OpenResult MappedSerialPort::noDeviceSet() const
{
    // Absent also keeps PortOutage from telling this again at each retry.
    return {OpenFailure::Absent,
            QStringLiteral("Cannot open %1: no device is set for this port. Set "
                           "TC8018_COM%2 to the device path, then start the program again.")
                .arg(portLabel())
                .arg(m_portNumber)};
}

SerialPort::OpenResult MappedSerialPort::cannotOpen(OpenFailure failure,
                                                    const QString &reason) const
{
    // The reason brings its own full stop here, while cannotSetLine() and lostConnection() put one
    // after it.
    return {failure, QStringLiteral("Cannot open %1: %2").arg(where(), reason)};
}

SerialPort::OpenResult MappedSerialPort::cannotSetLine(const QString &reason) const
{
    // The outer parentheses make arg() fill the whole joined text; without them it would apply to
    // the last "." alone.
    return {OpenFailure::NotSerialPort,
            (QStringLiteral("Cannot set %1 to %2: %3. Check that the device is a serial "
                            "port, then ")
             + NoticeText::startAgain() + QStringLiteral("."))
                .arg(where(), m_settings.description(), reason)};
}

QString MappedSerialPort::lostConnection(const QString &reason) const
{
    return QStringLiteral("Lost the connection on %1: %2. The run goes on and logs empty "
                          "readings while the port is gone, and opens it again by itself as "
                          "soon as it can. Check the cable, the adapter and the module's power.")
        .arg(where(), reason);
}
