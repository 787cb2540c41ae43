// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "SimulatedSerialPort.h"

// Bytes sent go straight to the simulator, and its reply lands in one buffer that receive()
// empties, at once or through a virtual timer when the faults set a delay. Opening, closing and
// losing the line switch the flag that send() and receive() obey.
SimulatedSerialPort::SimulatedSerialPort(VirtualTime &time, SimulatorFaults faults)
    : m_time(time)
    , m_simulator(faults)
{}

SerialPort::OpenResult SimulatedSerialPort::open()
{
    ++opens;
    if (m_openFailure)
        return *m_openFailure;
    m_open = true;
    m_sendsToLose = lostSendsAfterOpen;
    openedPortNumber = m_portNumber;
    return {};
}

void SimulatedSerialPort::close()
{
    ++closes;
    m_open = false;
    m_buffer.clear();
}

void SimulatedSerialPort::send(const QByteArray &bytes)
{
    if (!m_open)
        return;
    if (recordSends)
        sent.push_back({m_time.now(), bytes});
    // A lost send is already recorded above, but the simulator never sees it.
    if (m_sendsToLose > 0) {
        --m_sendsToLose;
        return;
    }
    const QByteArray reply = m_simulator.receive(bytes);
    const auto delay = m_simulator.faults().replyDelay;
    if (delay.count() == 0) {
        m_buffer += reply;
        return;
    }
    auto timer = m_time.createTimer();
    timer->setInterval(delay);
    timer->setHandler([this, reply] {
        // A reply due while closed is dropped; one due after a reopening still arrives.
        if (m_open)
            m_buffer += reply;
    });
    timer->start();
    m_lateReplies.push_back(std::move(timer));
}

QByteArray SimulatedSerialPort::receive()
{
    if (!m_open)
        return {};
    QByteArray bytes;
    bytes.swap(m_buffer);
    return bytes;
}

void SimulatedSerialPort::loseConnection(const QString &reason)
{
    if (!m_open)
        return;
    // Closed before the signal, so a directly connected handler may reopen the port without that
    // being undone.
    m_open = false;
    m_buffer.clear();
    emit failed(reason);
}
