// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/RunControl.h"

#include "core/RunChoices.h"
#include "core/RunLog.h"
#include "core/SamplingRates.h"
#include "core/ScanTimers.h"
#include "core/WindowOperations.h"
#include "module/ModuleCommands.h"
#include "module/PortOutage.h"
#include "module/SerialPort.h"

#include <QStringList>

using Colour = WindowOperations::ButtonColour;

// Takes a run from Start to Stop and keeps the log files, the port, the window and the scan timers
// in step. start() takes hold of the files, writes the start block and opens the port before it
// marks the run as on; a failure on the way releases what was taken so far. The choices are stored
// at Start because stop() needs the same test name for the stop line.
RunControl::RunControl(LoggerState &state, RunChoices &choices, ScanTimers &timers,
                       SerialPort &port, WindowOperations &display,
                       ScanSequencer::ShowStatus showStatus, RunLog &log, PortOutage &outage,
                       Notices::Tell tell)
    : m_state(state)
    , m_choices(choices)
    , m_timers(timers)
    , m_port(port)
    , m_display(display)
    , m_showStatus(std::move(showStatus))
    , m_log(log)
    , m_outage(outage)
    , m_tell(std::move(tell))
{}

void RunControl::start(const RunChoices &choices)
{
    if (m_state.isRunning())
        return;
    m_choices = choices;
    // Another logger's run on these files: its block must stay whole.
    if (!m_log.holdFiles())
        return;

    m_display.setTestNameEnabled(false);

    const QStringList ranges(m_choices.ranges.begin(), m_choices.ranges.end());
    const RunLog::StartOutcome started = m_log.appendStartBlock(m_choices.testName, ranges);
    // With NoAnswer the start block still waits for the disk and may yet be written, so a stop
    // line is queued behind it. With NotTaken neither file took the block, and there is nothing to
    // close.
    if (started != RunLog::StartOutcome::Taken) {
        m_display.setTestNameEnabled(true);
        if (started == RunLog::StartOutcome::NoAnswer)
            m_log.appendStopLine(m_choices.testName); // written only if the start block was
        m_log.releaseFiles();
        return;
    }

    const SerialPort::OpenResult opened = m_port.open();
    if (!opened.ok && !m_portMayComeLater) {
        // Close the block just written, so each file stays a sequence of whole runs.
        m_log.appendStopLine(m_choices.testName);
        m_log.releaseFiles();
        m_display.setTestNameEnabled(true);
        m_tell(NoticeText::Level::Error,
               opened.error
                   + QStringLiteral(" The run was not started; its start in the log "
                                    "files is closed by a stop line."));
        return;
    }

    m_state.RunState = LoggerState::Run::On;
    m_display.setStartStopCaption(QStringLiteral("Stop"));
    m_display.setStartStopColour(Colour::Red);
    m_display.setPortFrameEnabled(false);

    m_display.setRateEnabled(false);
    for (int c = 0; c < kChannelCount; ++c) {
        m_display.setRangeEnabled(c, false);
        // A range text without a type code leaves the channel's earlier TypeCode in place, just as
        // a rate text without a delay leaves the timer's interval as it was.
        if (const auto code = ModuleCommands::typeCodeFor(m_choices.ranges[c]))
            m_state.TypeCode[c] = *code;
    }
    m_display.setPortButtonsEnabled(false);

    if (const auto delay = SamplingRates::delayFor(m_choices.rate))
        m_timers.TimerUser().setInterval(*delay);

    // A failed open gets this far only when the port may come later; the outage then takes over
    // from here.
    if (!opened.ok)
        m_outage.openFailed(opened);

    m_showStatus(QStringLiteral("Sampling Vin 0"));
    // The first timer starts last, when the run state, type codes and interval are set.
    m_timers.TimerConfigOut(1).start();
}

void RunControl::stop()
{
    if (!m_state.isRunning())
        return;
    m_state.RunState = LoggerState::Run::Off;
    m_display.setStartStopCaption(QStringLiteral("Start"));

    // The timers stop before the readings are cleared and the port is closed, so that no later
    // tick works on either.
    m_timers.stopAll();

    for (int c = 0; c < kChannelCount; ++c) {
        m_state.Displayed[c].clear();
        m_display.setReadingDisplay(c, QString());
        m_display.setRangeEnabled(c, true);
        m_state.Reading[c].clear();
    }

    m_display.setTestNameEnabled(true);
    m_display.setStartStopColour(Colour::Green);
    m_display.setPortFrameEnabled(true);
    m_display.setPortButtonsEnabled(true);
    m_showStatus(QString());
    m_display.setRateEnabled(true);

    m_port.close();

    // The files are let go once the stop line is in them, so that no other logger's run
    // can begin before it.
    m_log.appendStopLine(m_choices.testName);
    m_log.releaseFiles();
}
