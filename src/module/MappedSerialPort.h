// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "module/LineSettings.h"
#include "module/SerialPort.h"

#include <QMap>

// What the system serial ports share: port number n opens the device the platform mapping
// gives for Com<n>, with the line settings last set.
class MappedSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit MappedSerialPort(QMap<int, QString> devices, QObject *parent = nullptr);

    void setPortNumber(int portNumber) override;
    void setLineSettings(const QString &text) override;

    int portNumber() const override { return m_portNumber; }
    // Opens this device instead of a mapped one, named by its path in every message.
    void setNamedDevice(const QString &device);
    QString portLabel() const override;
    QString devicePath() const;
    QString where() const override;
    LineSettings lineSettings() const { return m_settings; }

protected:
    OpenResult noDeviceSet() const;
    // The operator's messages, the same on every system: the reason is the system's part.
    OpenResult cannotOpen(OpenFailure failure, const QString &reason) const;
    OpenResult cannotSetLine(const QString &reason) const;
    QString lostConnection(const QString &reason) const;

    LineSettings m_settings;

private:
    QMap<int, QString> m_devices;
    int m_portNumber = 1;
    QString m_namedDevice;
};
