// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/ChannelLimits.h"
#include "format/LogFormat.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QSettings;

// What the viewer watches in a run: the limits of each channel and the two alarms that
// need no limits. Kept per data file and test name in the viewer's settings, and saved
// to or loaded from a limits file (INI) to hand the same limits to several PCs.
struct AlarmSettings {
    std::array<ChannelLimits, kChannelCount> channels;
    // Rows in a row whose reading is not a number before a channel's alarm starts; 0 is off.
    int notANumberRows = 3;
    bool staleRun = true; // a followed run that has no new row for twice its period and a minute
    bool sound = false;   // notifications ask for a sound

    bool operator==(const AlarmSettings &other) const;

    // Into and out of the settings' current group; problems name the key and what is wrong.
    void write(QSettings &settings) const;
    static AlarmSettings read(QSettings &settings, QStringList *problems);

    // Limits that contradict each other, of one channel or of all: a low limit not below a
    // high one, a critical limit inside its warning band. Each names the keys and values.
    QStringList contradictions(int channel) const;
    QStringList contradictions() const;
    // The channels with limits that the run does not use, and the words that tell it.
    QList<int> unusedWithLimits(const QList<int> &channelsInUse) const;
    // Some limit is set on one of these channels.
    bool limitsOn(const QList<int> &channels) const;
    static QString unusedText(const QList<int> &unused);

    bool saveFile(const QString &path, QString *error) const;
    // Every problem of the file is an error, each naming its line or key: a limit that is
    // not applied, or that contradicts another, must not go unseen.
    static std::optional<AlarmSettings> loadFile(const QString &path, QString *error);

    // The settings kept for one test name in one data file; defaults when there are none.
    static AlarmSettings stored(QSettings &settings, const QString &dataFile,
                                const QString &testName);
    void store(QSettings &settings, const QString &dataFile, const QString &testName) const;
};
