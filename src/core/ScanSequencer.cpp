// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/ScanSequencer.h"

#include "core/ModuleSilence.h"
#include "core/RunChoices.h"
#include "core/RunLog.h"
#include "core/ScanTimers.h"
#include "core/WindowOperations.h"
#include "format/RowStamp.h"
#include "module/ModuleCommands.h"
#include "module/PortOutage.h"
#include "module/SerialPort.h"

namespace {

// Carries out the scan over the serial port. For each channel one handler sends the configuration,
// the next the read command, and the third stores the reply in Reading. After the last channel
// TimerUser's handler copies the readings in use to Displayed, shows and logs them, and arms the
// first channel again. The constructor only installs the handlers, so nothing runs until a timer
// is started from outside.
QString statusSampling(int channel)
{
    return QStringLiteral("Sampling Vin %1").arg(channel);
}

} // namespace

ScanSequencer::ScanSequencer(LoggerState &state, const RunChoices &choices, ScanTimers &timers,
                             SerialPort &port, WindowOperations &display, ShowStatus showStatus,
                             RunLog &log, const TimeSource &clock, PortOutage &outage,
                             ModuleSilence &silence)
    : m_state(state)
    , m_choices(choices)
    , m_timers(timers)
    , m_port(port)
    , m_display(display)
    , m_showStatus(std::move(showStatus))
    , m_log(log)
    , m_clock(clock)
    , m_outage(outage)
    , m_silence(silence)
{
    for (int k = 1; k <= kChannelCount; ++k) {
        m_timers.TimerConfigOut(k).setHandler([this, k] { TimerConfigOut_Timer(k); });
        m_timers.TimerOutput(k).setHandler([this, k] { TimerOutput_Timer(k); });
        m_timers.TimerInput(k).setHandler([this, k] { TimerInput_Timer(k); });
    }
    m_timers.TimerUser().setHandler([this] { TimerUser_Timer(); });
}

void ScanSequencer::TimerConfigOut_Timer(int k)
{
    m_timers.TimerConfigOut(k).stop();
    // Must come before the send, so that a lost port has had its try at reopening when this
    // channel's command goes out.
    m_outage.channelStep();
    m_port.send(ModuleCommands::configurationCommand(m_state.TypeCode[k - 1], m_state.BaudCode));
    m_timers.TimerOutput(k).start();
}

void ScanSequencer::TimerOutput_Timer(int k)
{
    m_timers.TimerOutput(k).stop();
    m_port.send(ModuleCommands::readCommand(k - 1));
    m_timers.TimerInput(k).start();
}

void ScanSequencer::TimerInput_Timer(int k)
{
    m_timers.TimerInput(k).stop();
    const QByteArray received = m_port.receive();
    // The silence check is told of the bytes as received, before the outage decides what counts as
    // this step's reply.
    m_silence.collected(!received.isEmpty());
    m_state.Reading[k - 1] = ModuleCommands::readingFrom(m_outage.replyOfStep(received));
    if (k < kChannelCount) {
        m_timers.TimerConfigOut(k + 1).start();
        // k is also the number of the channel that comes next: after set 1 has read Vin 0, the
        // status says "Sampling Vin 1".
        m_showStatus(statusSampling(k));
    } else {
        m_outage.scanRead();
        m_silence.scanRead();
        m_timers.TimerUser().start();
        m_showStatus(QStringLiteral("Time Delay"));
    }
}

void ScanSequencer::TimerUser_Timer()
{
    m_timers.TimerUser().stop();

    // One reading of the clock gives both fields, so a row taken at midnight cannot pair
    // the old day's time with the new day's date.
    const QDateTime now = m_clock.localNow();
    const RowStamp stamp = RowStamp::at(now.date(), now.time());

    // Readings are bytes; Latin-1 carries every byte value to the display unchanged.
    for (int i = 0; i < kChannelCount; ++i) {
        // A channel not in use is scanned all the same; only its shown and logged field is
        // emptied, while Reading keeps the reply.
        const bool used = m_choices.ranges[i] != QLatin1String(LogFormat::kNotUsed);
        m_state.Displayed[i] = used ? m_state.Reading[i] : QByteArray();
        m_display.setReadingDisplay(i, QString::fromLatin1(m_state.Displayed[i]));
    }
    m_log.appendDataRow(stamp, m_state.Displayed);

    m_timers.TimerConfigOut(1).start();
}
