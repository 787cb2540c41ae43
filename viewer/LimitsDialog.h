// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AlarmSettings.h"
#include "viewlog/RunSummary.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTableWidget;

// The alarm settings of one run's data file and test name: the limits of each channel in
// use, the two alarms without limits, and a limits file to load or save.
class LimitsDialog : public QDialog {
    Q_OBJECT
public:
    enum Column {
        WarningLow,
        WarningHigh,
        CriticalLow,
        CriticalHigh,
        Hysteresis,
        Delay,
        WarningRateLow,
        WarningRateHigh,
        CriticalRateLow,
        CriticalRateHigh,
        RateHysteresis,
        RateMinutes,
        Latch,
        ColumnCount
    };

    LimitsDialog(const AlarmSettings &settings, const RunSummary &run, QWidget *parent = nullptr);
    const AlarmSettings &settings() const { return m_settings; }
    QTableWidget *table() const { return m_table; }

    void accept() override;

private:
    void showSettings(const AlarmSettings &settings);
    void fitTable();
    // The settings as typed, or nothing with the mistakes shown.
    std::optional<AlarmSettings> typed();
    void load();
    void save();

    AlarmSettings m_settings;
    QList<int> m_channels;
    QTableWidget *m_table = nullptr;
    QSpinBox *m_notANumberRows = nullptr;
    QCheckBox *m_staleRun = nullptr;
    QCheckBox *m_sound = nullptr;
    QLabel *m_problem = nullptr;
};
