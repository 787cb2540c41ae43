// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "VirtualTime.h"
#include "module/SerialPort.h"
#include "sim/ModuleSimulator.h"

#include <optional>
#include <vector>

// The serial port with the simulated module on the other end, in virtual time. Records
// every send with its time; late replies arrive when virtual time reaches them.
class SimulatedSerialPort final : public SerialPort {
public:
    struct Sent {
        qint64 at;
        QByteArray bytes;
    };

    explicit SimulatedSerialPort(VirtualTime &time, SimulatorFaults faults = {});

    void setPortNumber(int number) override { m_portNumber = number; }
    int portNumber() const override { return m_portNumber; }
    void setLineSettings(const QString &text) override { lineSettings = text; }
    OpenResult open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QString where() const override { return QStringLiteral("Com%1 (simulated)").arg(m_portNumber); }
    void send(const QByteArray &bytes) override;
    QByteArray receive() override;

    // Test controls.
    void failOpens(const QString &message, OpenFailure failure = OpenFailure::Other)
    {
        m_openFailure = OpenResult{failure, message};
    }
    void allowOpens() { m_openFailure.reset(); }
    void loseConnection(const QString &reason);
    void deliver(const QByteArray &bytes) { m_buffer += bytes; }

    std::vector<Sent> sent;
    bool recordSends = true; // off for long soaks
    // Sends lost on the line after each open, as by an adapter that has just come up.
    int lostSendsAfterOpen = 0;
    int opens = 0;
    int closes = 0;
    int openedPortNumber = 0;
    QString lineSettings;

private:
    VirtualTime &m_time;
    ModuleSimulator m_simulator;
    bool m_open = false;
    int m_sendsToLose = 0;
    QByteArray m_buffer;
    std::optional<OpenResult> m_openFailure;
    int m_portNumber = 0;
    std::vector<std::unique_ptr<OneShotTimer>> m_lateReplies;
};
