// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/Logger.h"
#include "core/LoggerState.h"
#include "core/Notices.h"
#include "core/RunChoices.h"
#include "core/WindowOperations.h"
#include "notice/NoticeText.h"

#include <QStringList>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>

// A front end as plain fields, for driving the logger without widgets: what the logger
// shows lands in them, the choices a run starts with are taken from them, and every
// notice is kept.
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

    // Where the logger's notices go: into `problems`, and what is told at exit to
    // standard error as the window tells it.
    Notices notices()
    {
        // As the window shows them, in the window's words.
        return {[this](NoticeText::Level, const QString &message) {
                    problems << NoticeText::worded(message, NoticeText::FrontEnd::Window);
                },
                [](const QString &message) {
                    std::fprintf(stderr, "tc8018: %s\n",
                                 qPrintable(NoticeText::worded(message,
                                                               NoticeText::FrontEnd::Window)));
                }};
    }
    // Takes the logger's notices; the logger is made with this window as its display.
    void attach(Logger &logger)
    {
        m_logger = &logger;
        const Notices told = notices();
        QObject::connect(&logger, &Logger::notice, &logger.connections(), told.tell);
        QObject::connect(&logger, &Logger::noticeAtExit, &logger.connections(), told.atExit);
    }
    // The window's events, on the attached logger.
    void Form_Load() { m_logger->startUp(); }
    void Command1_Click()
    {
        if (m_logger->isRunning())
            m_logger->stop();
        else
            m_logger->start({name, ranges, rate});
    }
    void Option12_Click() { m_logger->choosePort(1); }
    void Option13_Click() { m_logger->choosePort(2); }

    void setDataFileCaption(const QString &path) override { dataFileCaption = path; }
    void setBackupFileCaption(const QString &path) override { backupFileCaption = path; }
    void setTestName(const QString &text) override { name = text; }
    void setTestNameEditable(bool editable) override { nameEditable = editable; }
    void setTestNameEnabled(bool enabled) override { nameEnabled = enabled; }
    void setStartStopCaption(const QString &caption) override { buttonCaption = caption; }
    void setStartStopColour(ButtonColour colour) override { buttonColour = colour; }
    void setPortFrameEnabled(bool enabled) override { portFrameEnabled = enabled; }
    void setPortButtonsEnabled(bool enabled) override { portButtonsEnabled = enabled; }
    void setPortChosen(int portNumber) override { portChosen = portNumber; }
    void setRangeEnabled(int channel, bool enabled) override { rangeEnabled.at(channel) = enabled; }
    void setRateEnabled(bool enabled) override { rateEnabled = enabled; }
    void setStatusText(const QString &text) override
    {
        status = text;
        if (recordStatus)
            statusHistory << text;
    }
    void setReadingDisplay(int channel, const QString &text) override
    {
        readings.at(channel) = text;
        ++readingWrites;
        lastReadingWrite = std::chrono::steady_clock::now();
        if (onReadingWrite)
            onReadingWrite();
    }

private:
    Logger *m_logger = nullptr;
};
