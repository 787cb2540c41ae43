// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "module/MappedSerialPort.h"

// SerialPort on a Windows COM port through the Win32 communications calls. Reads return at
// once with whatever has arrived, which is all the scan's collect step needs: no thread,
// no receive events.
class Win32SerialPort final : public MappedSerialPort {
    Q_OBJECT
public:
    explicit Win32SerialPort(QMap<int, QString> devices, QObject *parent = nullptr);
    ~Win32SerialPort() override;

    OpenResult open() override;
    void close() override;
    bool isOpen() const override;
    void send(const QByteArray &bytes) override;
    QByteArray receive() override;

private:
    bool configure(QString *reason);
    void fail(unsigned long error);

    void *m_handle = nullptr; // a HANDLE; null while closed
};
