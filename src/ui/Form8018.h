// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "core/Logger.h"
#include "core/WindowOperations.h"

#include <QMainWindow>

#include <array>
#include <memory>

class About;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRadioButton;
class SerialPort;
class TimeSource;

// The program's working window: the operator sets up a run, starts and stops it, and
// watches the readings and the status. It owns the logger, the serial port and the
// scan timers for the life of the program.
class Form8018 final : public QMainWindow, public WindowOperations {
    Q_OBJECT
public:
    Form8018(std::unique_ptr<SerialPort> port, std::unique_ptr<TimeSource> timeSource,
             Logger::Paths paths, QWidget *parent = nullptr);
    ~Form8018() override;

    static QString readMeAddress();
    static QString donationAddress();

    About *aboutWindow() const { return m_about.get(); }
    Logger &logger() const { return *m_logger; }

    // The choices on the controls: the test name, a channel's range, the rate.
    QString testName() const;
    QString rangeText(int channel) const;
    QString rateText() const;
    // Tells the operator of a failure without stopping the scan or the event loop.
    void showProblem(const QString &message);

    // WindowOperations
    void setDataFileCaption(const QString &path) override;
    void setBackupFileCaption(const QString &path) override;
    void setTestName(const QString &name) override;
    void setTestNameEditable(bool editable) override;
    void setTestNameEnabled(bool enabled) override;
    void setStartStopCaption(const QString &caption) override;
    void setStartStopColour(ButtonColour colour) override;
    void setPortFrameEnabled(bool enabled) override;
    void setPortButtonsEnabled(bool enabled) override;
    void setPortChosen(int portNumber) override;
    void setRangeEnabled(int channel, bool enabled) override;
    void setRateEnabled(bool enabled) override;
    void setStatusText(const QString &text) override;
    void setReadingDisplay(int channel, const QString &text) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void buildMenu();
    void describeForAssistiveTechnology();
    void connectControls();
    void setElidedPath(QLabel *label, const QString &path);
    // The window's events: each calls the logger.
    void Form_Load();
    void Command1_Click();
    void Option12_Click();
    void Option13_Click();
    void mnuReadMeItem_Click();
    void mnuAboutItem_Click();

    std::unique_ptr<TimeSource> m_timeSource; // outlives the port and the timers
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<About> m_about;
    QMessageBox *m_problemBox = nullptr;
    bool m_centred = false;

    QPushButton *Command1 = nullptr;
    QGroupBox *Frame1 = nullptr;
    QRadioButton *Option12 = nullptr;
    QRadioButton *Option13 = nullptr;
    QComboBox *Combo2 = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Text1 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label8 = nullptr;
    std::array<QComboBox *, kChannelCount> Combo1{};
    std::array<QLabel *, kChannelCount> Label1{};
    std::array<QLabel *, kChannelCount> Label10{};
};
