// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

// What a display of the logger shows: the file paths, the run state on the Start/Stop
// button and the setup controls, the status and the readings. Each operation names the
// control that carries it in the main window; a front end without that control leaves it.
class WindowOperations {
public:
    enum class ButtonColour { Green, Red };

    virtual ~WindowOperations() = default;

    virtual void setDataFileCaption(const QString &) {}   // Label5
    virtual void setBackupFileCaption(const QString &) {} // Label8
    virtual void setTestName(const QString &) {}          // Text1
    virtual void setTestNameEditable(bool) {}             // Text1 not locked
    virtual void setTestNameEnabled(bool) {}
    virtual void setStartStopCaption(const QString &) {} // Command1
    virtual void setStartStopColour(ButtonColour) {}
    virtual void setPortFrameEnabled(bool) {}               // Frame1(10)
    virtual void setPortButtonsEnabled(bool) {}             // Option12, Option13
    virtual void setPortChosen(int) {}                      // Option12 (1) or Option13 (2)
    virtual void setRangeEnabled(int, bool) {}              // Combo1(c)
    virtual void setRateEnabled(bool) {}                    // Combo2
    virtual void setStatusText(const QString &) {}          // Label4
    virtual void setReadingDisplay(int, const QString &) {} // Label1(c)
};
