// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/PortOutage.h"

#include "module/ModuleCommands.h"
#include "notice/NoticeText.h"

namespace {

const QString kMeanwhile = QStringLiteral(" Meanwhile the run goes on with empty readings and "
                                          "tries the port again at every channel.");

} // namespace

PortOutage::PortOutage(SerialPort &port, Clock now, Tell tell, RowGap rowGap)
    : m_port(port)
    , m_now(std::move(now))
    , m_tell(std::move(tell))
    , m_rowGap(std::move(rowGap))
{}

void PortOutage::portFailed(const QString &message)
{
    m_rowMissed = m_rowMissed || !m_betweenScans;
    if (m_backUntold) { // it failed again before it lasted: the same outage goes on
        m_backUntold = false;
        return;
    }
    m_lost = true;
    m_lostAt = m_now();
    m_emptyRows = 0;
    m_toldFailure = SerialPort::OpenFailure::None;
    m_tell(NoticeText::Level::Error, message);
}

void PortOutage::openFailed(const SerialPort::OpenResult &opened)
{
    m_lost = true;
    m_lostAt = m_now();
    m_emptyRows = 0;
    m_rowMissed = false;
    m_backUntold = false;
    m_toldFailure = opened.failure;
    m_tell(NoticeText::Level::Error, opened.message + kMeanwhile);
}

void PortOutage::channelStep()
{
    if (m_betweenScans)
        m_stepsInScan = 0;
    m_betweenScans = false;
    m_reopenedInStep = false;
    ++m_stepsInScan;
    if (!m_lost)
        return;
    if (m_port.isOpen()) { // reopened at the step before, and it lasted
        tellBack(m_stepsInScan - 1);
        m_lost = false;
        return;
    }
    const SerialPort::OpenResult opened = m_port.open();
    if (!opened.ok()) {
        m_rowMissed = true;
        if (opened.failure != SerialPort::OpenFailure::Absent && opened.failure != m_toldFailure) {
            m_toldFailure = opened.failure;
            m_tell(NoticeText::Level::Error, opened.message + kMeanwhile);
        }
        return;
    }
    // Told at the next step if it is still open then: a device that opens and fails at
    // once makes one long outage, not a message at every step.
    m_backUntold = true;
    m_reopenedInStep = true;
    m_backAt = m_now();
}

QByteArray PortOutage::replyOfStep(const QByteArray &received)
{
    if (!m_reopenedInStep || received.isEmpty()
        || ModuleCommands::acknowledgesConfiguration(received))
        return received;
    m_rowMissed = true;
    return {};
}

void PortOutage::tellBack(int channelsRead)
{
    // The row in progress counts when a reading it has already taken is empty; a reading
    // lost on a channel not in use, or after the row's readings were in, leaves no gap.
    const int rows = m_emptyRows + (m_rowMissed && m_rowGap(channelsRead) ? 1 : 0);
    m_backUntold = false;
    m_rowMissed = false;
    m_tell(NoticeText::Level::Notice,
           QStringLiteral("The connection on %1 is back after %2; %3 with empty readings "
                          "meanwhile. Readings are logged again.")
               .arg(m_port.portLabel(), NoticeText::duration(m_lostAt.msecsTo(m_backAt)),
                    NoticeText::rowsLogged(rows)));
}

void PortOutage::reset()
{
    m_lost = m_backUntold = m_rowMissed = m_betweenScans = m_reopenedInStep = false;
    m_emptyRows = 0;
    m_stepsInScan = 0;
    m_toldFailure = SerialPort::OpenFailure::None;
}

void PortOutage::scanRead()
{
    if (m_backUntold && m_port.isOpen()) { // reopened for the last channel: not an hour later
        tellBack(m_stepsInScan);
        m_lost = false;
    }
    if (m_rowMissed && m_rowGap(m_stepsInScan))
        ++m_emptyRows;
    m_rowMissed = false;
    m_betweenScans = true;
}
