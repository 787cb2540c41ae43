// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/LoggerState.h"
#include "core/WindowOperations.h"
#include "module/NoticeText.h"

#include <QStringList>

#include <array>
#include <chrono>
#include <functional>

// The window operations as plain fields, for driving the logger without widgets.
class FakeWindow final : public WindowOperations {
public:
    QString dataFileCaption, backupFileCaption, name;
    bool nameEditable = false, nameEnabled = true;
    QString buttonCaption;
    ButtonColour buttonColour = ButtonColour::Red;
    bool portFrameEnabled = false, portButtonsEnabled = false;
    int portChosen = 0;
    std::array<QString, kChannelCount> ranges;
    std::array<bool, kChannelCount> rangeEnabled{};
    QString rate = QStringLiteral("10 second");
    bool rateEnabled = true;
    QString status;
    QStringList statusHistory;
    bool recordStatus = true; // off for long soaks
    std::array<QString, kChannelCount> readings;
    int readingWrites = 0;
    std::chrono::steady_clock::time_point lastReadingWrite;
    std::function<void()> onReadingWrite;
    QStringList problems;

    FakeWindow() { ranges.fill(QStringLiteral("Not Used")); }

    void setDataFileCaption(const QString &path) override { dataFileCaption = path; }
    void setBackupFileCaption(const QString &path) override { backupFileCaption = path; }
    void setTestName(const QString &text) override { name = text; }
    QString testName() const override { return name; }
    void setTestNameEditable(bool editable) override { nameEditable = editable; }
    void setTestNameEnabled(bool enabled) override { nameEnabled = enabled; }
    void setStartStopCaption(const QString &caption) override { buttonCaption = caption; }
    void setStartStopColour(ButtonColour colour) override { buttonColour = colour; }
    void setPortFrameEnabled(bool enabled) override { portFrameEnabled = enabled; }
    void setPortButtonsEnabled(bool enabled) override { portButtonsEnabled = enabled; }
    void setPortChosen(int portNumber) override { portChosen = portNumber; }
    QString rangeText(int channel) const override { return ranges.at(channel); }
    void setRangeEnabled(int channel, bool enabled) override { rangeEnabled.at(channel) = enabled; }
    QString rateText() const override { return rate; }
    void setRateEnabled(bool enabled) override { rateEnabled = enabled; }
    void setStatusText(const QString &text) override
    {
        status = text;
        if (recordStatus)
            statusHistory << text;
    }
    QString readingDisplay(int channel) const override { return readings.at(channel); }
    void setReadingDisplay(int channel, const QString &text) override
    {
        readings.at(channel) = text;
        ++readingWrites;
        lastReadingWrite = std::chrono::steady_clock::now();
        if (onReadingWrite)
            onReadingWrite();
    }
    // As the window shows it, in the window's words.
    void showProblem(const QString &message) override
    {
        problems << NoticeText::worded(message, NoticeText::FrontEnd::Window);
    }
};
