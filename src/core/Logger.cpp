// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/Logger.h"

#include "core/WindowOperations.h"
#include "module/SerialPort.h"

#include <QDir>

Logger::Logger(WindowOperations &window, SerialPort &port, TimeSource &timeSource, Paths paths)
    : m_window(window)
    , m_port(port)
    , m_paths(std::move(paths))
    , m_timers(timeSource)
    , m_log(m_state, window)
    , m_outage(
          port, [&timeSource] { return timeSource.localNow(); },
          [&window](NoticeText::Level level, const QString &message) {
              window.tell(level, message);
          },
          [this](int channels) { return rowHasGap(channels); })
    , m_silence(
          port, m_outage, [&timeSource] { return timeSource.localNow(); },
          [&window](NoticeText::Level level, const QString &message) {
              window.tell(level, message);
          },
          [this](int channels) { return rowHasGap(channels); })
    , m_sequencer(m_state, m_timers, port, window, m_log, timeSource, m_outage, m_silence)
    , m_runControl(m_state, m_timers, port, window, m_log, m_outage)
{
    // Made here, once the context exists: it goes first, with the logger.
    QObject::connect(&port, &SerialPort::failed, &m_connections,
                     [this](const QString &message) { m_outage.portFailed(message); });
}

bool Logger::rowHasGap(int channels) const
{
    // As the row is written: a channel in use shows its reading, which may be empty.
    for (int c = 0; c < channels && c < kChannelCount; ++c)
        if (m_window.rangeText(c) != QLatin1String(LogFormat::kNotUsed)
            && m_state.Reading[size_t(c)].isEmpty())
            return true;
    return false;
}

void Logger::Form_Load()
{
    m_port.setLineSettings(QStringLiteral("9600,n,8,1"));
    m_port.setPortNumber(1);
    m_port.setSetting12(0);

    m_state.DataFile = m_paths.dataFile;
    m_state.BackupFile = m_paths.backupFile;
    m_window.setDataFileCaption(QDir::toNativeSeparators(m_state.DataFile));
    m_window.setBackupFileCaption(QDir::toNativeSeparators(m_state.BackupFile));

    for (int k = 1; k <= kChannelCount; ++k) {
        m_timers.TimerConfigOut(k).setInterval(ScanTimers::kConfigureDelay);
        m_timers.TimerOutput(k).setInterval(ScanTimers::kRequestDelay);
        m_timers.TimerInput(k).setInterval(ScanTimers::kCollectDelay);
    }
    m_timers.TimerUser().setInterval(ScanTimers::kInitialUserDelay);
    m_timers.stopAll();

    m_state.RunState = LoggerState::Run::Off;

    m_window.setTestName(QStringLiteral("test"));
    m_window.setTestNameEditable(true);
    m_window.setStartStopCaption(QStringLiteral("Start"));
    m_window.setStartStopColour(WindowOperations::ButtonColour::Green);
    m_window.setPortFrameEnabled(true);
    m_window.setPortChosen(1);
    m_window.setPortButtonsEnabled(true);

    for (int c = 0; c < kChannelCount; ++c) {
        m_state.TypeCode[c].clear();
        m_state.Reading[c].clear();
    }
    m_state.BaudCode = QStringLiteral("06");
}

void Logger::Command1_Click()
{
    m_runControl.Command1_Click();
    if (!m_state.isRunning()) {
        m_outage.reset();
        m_silence.reset();
    }
}

void Logger::Option12_Click()
{
    m_port.setPortNumber(1);
}

void Logger::Option13_Click()
{
    m_port.setPortNumber(2);
}
