// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "module/MappedSerialPort.h"

#include <QSerialPort>

// SerialPort on a real device through QSerialPort. Port number n opens the device the
// platform mapping gives for Com<n>.
class SystemSerialPort final : public MappedSerialPort {
    Q_OBJECT
public:
    explicit SystemSerialPort(QMap<int, QString> devices, QObject *parent = nullptr);

    OpenResult open() override;
    void close() override;
    bool isOpen() const override;
    void send(const QByteArray &bytes) override;
    QByteArray receive() override;

private:
    void onErrorOccurred(QSerialPort::SerialPortError error);
    // Releases the port and tells once that the connection is lost, and why.
    void lose(const QString &reason);
    bool readHadNothingYet() const;
    bool lineHungUp() const;
    OpenResult openFailure(QSerialPort::SerialPortError error) const;

    QSerialPort m_port;
};
