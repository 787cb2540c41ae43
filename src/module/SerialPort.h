// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The serial line to the module as the logger uses it: eight operations, all called from
// the event loop. A port that fails while open is released and reported once through
// failed(); from then on send() does nothing and receive() returns nothing until the
// next open(). open() never blocks, so it may be tried again while a run goes on; it
// opens the same device with the same settings as before.
class SerialPort : public QObject {
    Q_OBJECT
public:
    // Why an open failed, for the program to act on; the message is for the operator.
    enum class OpenFailure {
        None,
        Absent,        // no such device (an adapter unplugged)
        Busy,          // another program holds the port
        Denied,        // this user may not open it
        NotSerialPort, // something that takes no line settings
        Other,
    };
    // error: what, where, why, what to do.
    using OpenResult = ResultWith<OpenFailure>;

    using QObject::QObject;
    ~SerialPort() override = default;

    virtual void setPortNumber(int portNumber) = 0; // 1 is Com1, 2 is Com2
    virtual int portNumber() const = 0;
    virtual QString portLabel() const { return QStringLiteral("Com%1").arg(portNumber()); }
    virtual void setLineSettings(const QString &text) = 0; // "9600,n,8,1"
    virtual OpenResult open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void send(const QByteArray &bytes) = 0;
    virtual QByteArray receive() = 0; // everything received and not yet returned
    // The port as the operator knows it, with its device: "Com1 (/dev/ttyS0)".
    virtual QString where() const = 0;

signals:
    void failed(const QString &message);
};
