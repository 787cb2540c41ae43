// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AcknowledgementStore.h"

#include <QSettings>
#include <QString>

#include <map>
#include <memory>

// Where the web front end keeps and finds the acknowledgements of the files it serves: the
// one place the pages read and write them, each data file's acknowledgement store, which
// the viewer and the publisher share.
class AcknowledgementBook {
public:
    // path: an INI file where acknowledgements were kept before the stores, taken over into
    // each file's store once; empty for the viewer's settings of this user.
    explicit AcknowledgementBook(const QString &path = QString());

    // What was acknowledged in run `run` of the data file, by anyone, as the store holds now.
    Acknowledgements stored(const QString &dataFile, int run);
    // Keeps the alarm's acknowledgement (ackMsecs and ackUser set); false with the reason.
    bool store(const QString &dataFile, int run, const Alarm &alarm, QString *error);

private:
    AcknowledgementStore &storeOf(const QString &dataFile);

    std::unique_ptr<QSettings> m_settings;
    std::map<QString, std::unique_ptr<AcknowledgementStore>> m_stores;
};
