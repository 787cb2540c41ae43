// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/ModuleSilence.h"

#include "core/LoggerState.h"
#include "module/PortOutage.h"
#include "module/SerialPort.h"
#include "notice/NoticeText.h"

// Turns a row of collect steps without a byte into one warning, and the return of bytes into one
// notice. The header's collected() passes on the steps that are silent or end a silence, and
// scanRead() closes the row after each scan. Both work on the same counters, which start afresh
// when bytes return, the port is lost or the run stops.
ModuleSilence::ModuleSilence(const SerialPort &port, const PortOutage &outage, Clock now, Tell tell,
                             RowGap rowGap)
    : m_port(port)
    , m_outage(outage)
    , m_now(std::move(now))
    , m_tell(std::move(tell))
    , m_rowGap(std::move(rowGap))
{}

void ModuleSilence::collectedSlow(bool heard)
{
    if (m_outage.isLost()) {
        reset();
        return;
    }
    if (heard) {
        // A silence shorter than a whole scan ends here untold. The present step is already in
        // m_stepsInScan but its reading is not kept yet, so an answer at step 5 asks only about
        // the first 4 channels.
        if (m_told) {
            // The row in progress counts when a reading it has already kept is empty.
            const int rows = m_emptyRows + (m_rowQuiet && m_rowGap(m_stepsInScan - 1) ? 1 : 0);
            m_tell(NoticeText::Level::Notice,
                   QStringLiteral("The module on %1 answers again after %2 of silence; %3 with "
                                  "empty readings meanwhile.")
                       .arg(m_port.where(), NoticeText::duration(m_quietSince.msecsTo(m_now())),
                            NoticeText::rowsLogged(rows)));
        }
        reset();
        return;
    }
    if (m_quietSteps == 0) {
        m_quietSince = m_now();
        m_emptyRows = 0;
    }
    ++m_quietSteps;
    m_rowQuiet = true;
    // The count goes on past this value, so the warning comes once per silence. With eight
    // channels, a silence that begins at step 6 is told at step 5 of the next scan.
    if (m_quietSteps == kChannelCount && !m_told) {
        m_told = true;
        m_tell(NoticeText::Level::Warning,
               QStringLiteral(
                   "No answer from the module on %1: not one byte came back during a whole "
                   "scan of the eight channels. The module may not be powered or not wired, "
                   "this may be the wrong port, the module may not be at address 01 or not "
                   "at 9600 baud, or an RS-485 converter may lack automatic direction "
                   "control. Check these; nothing else is needed: the scan goes on, logging "
                   "empty readings, and the readings appear by themselves when the module "
                   "answers.")
                   .arg(m_port.where()));
    }
}

void ModuleSilence::scanRead()
{
    if (m_rowQuiet && m_rowGap(m_stepsInScan))
        ++m_emptyRows;
    m_rowQuiet = false;
    m_stepsInScan = 0;
}

void ModuleSilence::reset()
{
    m_quietSteps = 0;
    m_told = false;
    m_emptyRows = 0;
    m_rowQuiet = false;
    m_stepsInScan = 0;
}
