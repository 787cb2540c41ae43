// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "module/NoticeText.h"

#include <QString>

#include <cstdio>

// What the logger reads from and sets in the main window. Each operation names the
// control that carries it.
class WindowOperations {
public:
    enum class ButtonColour { Green, Red };

    virtual ~WindowOperations() = default;

    virtual void setDataFileCaption(const QString &path) = 0;   // Label5
    virtual void setBackupFileCaption(const QString &path) = 0; // Label8
    virtual void setTestName(const QString &name) = 0;          // Text1
    virtual QString testName() const = 0;
    virtual void setTestNameEditable(bool editable) = 0; // Text1 not locked
    virtual void setTestNameEnabled(bool enabled) = 0;
    virtual void setStartStopCaption(const QString &caption) = 0; // Command1
    virtual void setStartStopColour(ButtonColour colour) = 0;
    virtual void setPortFrameEnabled(bool enabled) = 0;   // Frame1(10)
    virtual void setPortButtonsEnabled(bool enabled) = 0; // Option12, Option13
    virtual void setPortChosen(int portNumber) = 0;       // Option12 (1) or Option13 (2)
    virtual QString rangeText(int channel) const = 0;     // Combo1(c)
    virtual void setRangeEnabled(int channel, bool enabled) = 0;
    virtual QString rateText() const = 0; // Combo2
    virtual void setRateEnabled(bool enabled) = 0;
    virtual void setStatusText(const QString &text) = 0;   // Label4
    virtual QString readingDisplay(int channel) const = 0; // Label1(c)
    virtual void setReadingDisplay(int channel, const QString &text) = 0;

    // Tells the operator of a failure without stopping the scan or the event loop.
    virtual void showProblem(const QString &message) = 0;
    // The same with how grave it is, for a front end that tells the levels apart.
    virtual void tell(NoticeText::Level level, const QString &message)
    {
        (void)level;
        showProblem(message);
    }
    // Tells of lines lost as the program ends, once its window can show nothing more.
    virtual void tellAtExit(const QString &message)
    {
        std::fprintf(stderr, "tc8018: %s\n",
                     qPrintable(NoticeText::worded(message, NoticeText::FrontEnd::Window)));
    }
};
