// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/Logger.h"

#include "module/SerialPort.h"

#include <QDir>

// Members are built in the order the header declares them, and later ones are handed earlier ones,
// so that order must hold: m_noDisplay before m_display, the log and outage before the sequencer
// and run control. The clock lambdas capture timeSource by reference, so it must outlive the
// logger.
Logger::Logger(SerialPort &port, TimeSource &timeSource, Paths paths, WindowOperations *display)
    : m_display(display ? *display : m_noDisplay)
    , m_port(port)
    , m_paths(std::move(paths))
    , m_timers(timeSource)
    , m_log(m_state, notices())
    , m_outage(
          port, [&timeSource] { return timeSource.localNow(); }, notices().tell,
          [this](int channels) { return rowHasGap(channels); })
    , m_silence(
          port, m_outage, [&timeSource] { return timeSource.localNow(); }, notices().tell,
          [this](int channels) { return rowHasGap(channels); })
    , m_sequencer(
          m_state, m_choices, m_timers, port, m_display,
          [this](const QString &text) { showStatus(text); }, m_log, timeSource, m_outage, m_silence)
    , m_runControl(
          m_state, m_choices, m_timers, port, m_display,
          [this](const QString &text) { showStatus(text); }, m_log, m_outage, notices().tell)
{
    // Made here, once the context exists: it goes first, with the logger.
    QObject::connect(&port, &SerialPort::failed, &m_connections,
                     [this](const QString &message) { m_outage.portFailed(message); });
    m_log.setRowListener(
        [this](const RowStamp &stamp, const std::array<QByteArray, kChannelCount> &readings) {
            emit rowLogged(stamp, readings);
        });
}

// Looks at Reading, not Displayed, which is only set at the end of scan. With channels = 2, an
// empty Reading[1] in use gives true, while an empty Reading[2] is not looked at.
bool Logger::rowHasGap(int channels) const
{
    // As the row is written: a channel in use shows its reading, which may be empty.
    for (int c = 0; c < channels && c < kChannelCount; ++c)
        if (m_choices.ranges[size_t(c)] != QLatin1String(LogFormat::kNotUsed)
            && m_state.Reading[size_t(c)].isEmpty())
            return true;
    return false;
}

Logger::~Logger() = default;

// The constructor calls this while later members are still unbuilt; that works because the
// callbacks only capture this and emit.
Notices Logger::notices()
{
    return {
        [this](NoticeText::Level level, const QString &message) { emit notice(level, message); },
        [this](const QString &message) { emit noticeAtExit(message); }};
}

// The signal goes out without a display too: the text then lands in m_noDisplay.
void Logger::showStatus(const QString &text)
{
    m_display.setStatusText(text);
    emit scanStepped();
}

void Logger::startUp()
{
    m_port.setLineSettings(QStringLiteral("9600,n,8,1"));
    m_port.setPortNumber(1);

    m_state.DataFile = m_paths.dataFile;
    m_state.BackupFile = m_paths.backupFile;
    // Only the captions get native separators; the state keeps the paths as given.
    m_display.setDataFileCaption(QDir::toNativeSeparators(m_state.DataFile));
    m_display.setBackupFileCaption(QDir::toNativeSeparators(m_state.BackupFile));

    // Timers are numbered from 1, while the state's arrays further down are indexed from 0.
    for (int k = 1; k <= kChannelCount; ++k) {
        m_timers.TimerConfigOut(k).setInterval(ScanTimers::kConfigureDelay);
        m_timers.TimerOutput(k).setInterval(ScanTimers::kRequestDelay);
        m_timers.TimerInput(k).setInterval(ScanTimers::kCollectDelay);
    }
    m_timers.TimerUser().setInterval(ScanTimers::kInitialUserDelay);
    m_timers.stopAll();

    m_state.RunState = LoggerState::Run::Off;

    m_display.setTestName(QStringLiteral("test"));
    m_display.setTestNameEditable(true);
    m_display.setStartStopCaption(QStringLiteral("Start"));
    m_display.setStartStopColour(WindowOperations::ButtonColour::Green);
    m_display.setPortFrameEnabled(true);
    // Must match the port number set on m_port above.
    m_display.setPortChosen(1);
    m_display.setPortButtonsEnabled(true);

    for (int c = 0; c < kChannelCount; ++c) {
        m_state.TypeCode[c].clear();
        m_state.Reading[c].clear();
        m_state.Displayed[c].clear();
    }
    m_state.BaudCode = QStringLiteral("06");
}

void Logger::start(const RunChoices &choices)
{
    if (m_state.isRunning())
        return;
    m_runControl.start(choices);
    // The run control can return with the run still off; the outage and silence tracking is then
    // reset just as stop() does.
    if (!m_state.isRunning()) {
        m_outage.reset();
        m_silence.reset();
    }
}

void Logger::stop()
{
    if (!m_state.isRunning())
        return;
    m_runControl.stop();
    // Reset only after the run control has stopped, as it works with m_outage too.
    m_outage.reset();
    m_silence.reset();
}

void Logger::choosePort(int portNumber)
{
    // The number goes straight to the port; m_state keeps no copy.
    m_port.setPortNumber(portNumber);
}
