// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/MappedSerialPort.h"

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
    if (const auto settings = LineSettings::fromText(text))
        m_settings = *settings;
    else
        qWarning("Ignoring serial line settings \"%s\": not of the form 9600,n,8,1",
                 qPrintable(text));
}

void MappedSerialPort::setSetting12(int value)
{
    m_setting12 = value;
}

QString MappedSerialPort::portLabel() const
{
    return QStringLiteral("Com%1").arg(m_portNumber);
}

QString MappedSerialPort::devicePath() const
{
    return m_devices.value(m_portNumber);
}

QString MappedSerialPort::where() const
{
    const QString device = devicePath();
    return device.isEmpty() ? portLabel() : QStringLiteral("%1 (%2)").arg(portLabel(), device);
}

SerialPort::OpenResult MappedSerialPort::noDeviceSet() const
{
    return {false, QStringLiteral("Cannot open %1: no device is set for this port. Set "
                                  "TC8018_COM%2 to the device path, then start the program again.")
                       .arg(portLabel())
                       .arg(m_portNumber)};
}
