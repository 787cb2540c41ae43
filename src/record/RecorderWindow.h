// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/WindowOperations.h"
#include "format/LogFormat.h"

#include <array>
#include <functional>

// The window operations of the recorder, which has no window: the choices come from its
// settings, the readings and captions are kept and not shown, and each notice goes to the
// recorder's messages. A new status is the scan's sign of life.
class RecorderWindow final : public WindowOperations {
public:
    using Tell = std::function<void(NoticeText::Level, const QString &)>;

    // `tellAtExit` takes a message whose lines after the first are lines of the files.
    RecorderWindow(QString rate, std::array<QString, kChannelCount> ranges, Tell tell,
                   std::function<void(const QString &)> tellAtExit,
                   std::function<void()> scanStepped);

    void setDataFileCaption(const QString &) override {}
    void setBackupFileCaption(const QString &) override {}
    void setTestName(const QString &name) override { m_testName = name; }
    QString testName() const override { return m_testName; }
    void setTestNameEditable(bool) override {}
    void setTestNameEnabled(bool) override {}
    void setStartStopCaption(const QString &) override {}
    void setStartStopColour(ButtonColour) override {}
    void setPortFrameEnabled(bool) override {}
    void setPortButtonsEnabled(bool) override {}
    void setPortChosen(int) override {}
    QString rangeText(int channel) const override { return m_ranges.at(size_t(channel)); }
    void setRangeEnabled(int, bool) override {}
    QString rateText() const override { return m_rate; }
    void setRateEnabled(bool) override {}
    void setStatusText(const QString &) override { m_scanStepped(); }
    QString readingDisplay(int channel) const override { return m_readings.at(size_t(channel)); }
    void setReadingDisplay(int channel, const QString &text) override
    {
        m_readings.at(size_t(channel)) = text;
    }
    void showProblem(const QString &message) override { tell(NoticeText::Level::Warning, message); }
    void tell(NoticeText::Level level, const QString &message) override { m_tell(level, message); }
    void tellAtExit(const QString &message) override { m_tellAtExit(message); }

private:
    QString m_testName;
    QString m_rate;
    std::array<QString, kChannelCount> m_ranges;
    std::array<QString, kChannelCount> m_readings;
    Tell m_tell;
    std::function<void(const QString &)> m_tellAtExit;
    std::function<void()> m_scanStepped;
};
