// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/RunControl.h"

#include "core/RunLog.h"
#include "core/SamplingRates.h"
#include "core/ScanTimers.h"
#include "core/WindowOperations.h"
#include "module/ModuleCommands.h"
#include "module/PortOutage.h"
#include "module/SerialPort.h"

#include <QStringList>

using Colour = WindowOperations::ButtonColour;

RunControl::RunControl(LoggerState &state, ScanTimers &timers, SerialPort &port,
                       WindowOperations &window, RunLog &log, PortOutage &outage)
    : m_state(state)
    , m_timers(timers)
    , m_port(port)
    , m_window(window)
    , m_log(log)
    , m_outage(outage)
{}

void RunControl::Command1_Click()
{
    if (m_state.isRunning())
        stop();
    else
        start();
}

void RunControl::start()
{
    // Another logger's run on these files: its block must stay whole.
    if (!m_log.holdFiles())
        return;

    m_window.setTestNameEnabled(false);

    QStringList ranges;
    for (int c = 0; c < kChannelCount; ++c)
        ranges << m_window.rangeText(c);
    const RunLog::StartOutcome started = m_log.appendStartBlock(m_window.testName(), ranges);
    if (started != RunLog::StartOutcome::Taken) {
        m_window.setTestNameEnabled(true);
        if (started == RunLog::StartOutcome::NoAnswer)
            m_log.appendStopLine(m_window.testName()); // written only if the start block was
        m_log.releaseFiles();
        return;
    }

    const SerialPort::OpenResult opened = m_port.open();
    if (!opened.ok() && !m_portMayComeLater) {
        // Close the block just written, so each file stays a sequence of whole runs.
        m_log.appendStopLine(m_window.testName());
        m_log.releaseFiles();
        m_window.setTestNameEnabled(true);
        m_window.tell(NoticeText::Level::Error,
                      opened.message
                          + QStringLiteral(" The run was not started; its start in the log "
                                           "files is closed by a stop line."));
        return;
    }

    m_state.RunState = LoggerState::Run::On;
    m_window.setStartStopCaption(QStringLiteral("Stop"));
    m_window.setStartStopColour(Colour::Red);
    m_window.setPortFrameEnabled(false);

    m_window.setRateEnabled(false);
    for (int c = 0; c < kChannelCount; ++c) {
        m_window.setRangeEnabled(c, false);
        if (const auto code = ModuleCommands::typeCodeFor(m_window.rangeText(c)))
            m_state.TypeCode[c] = *code;
    }
    m_window.setPortButtonsEnabled(false);

    if (const auto delay = SamplingRates::delayFor(m_window.rateText()))
        m_timers.TimerUser().setInterval(*delay);

    if (!opened.ok())
        m_outage.openFailed(opened);

    m_window.setStatusText(QStringLiteral("Sampling Vin 0"));
    m_timers.TimerConfigOut(1).start();
}

void RunControl::stop()
{
    m_state.RunState = LoggerState::Run::Off;
    m_window.setStartStopCaption(QStringLiteral("Start"));

    m_timers.stopAll();

    for (int c = 0; c < kChannelCount; ++c) {
        m_window.setReadingDisplay(c, QString());
        m_window.setRangeEnabled(c, true);
        m_state.Reading[c].clear();
    }

    m_window.setTestNameEnabled(true);
    m_window.setStartStopColour(Colour::Green);
    m_window.setPortFrameEnabled(true);
    m_window.setPortButtonsEnabled(true);
    m_window.setStatusText(QString());
    m_window.setRateEnabled(true);

    m_port.close();

    // The files are let go once the stop line is in them, so that no other logger's run
    // can begin before it.
    m_log.appendStopLine(m_window.testName());
    m_log.releaseFiles();
}
