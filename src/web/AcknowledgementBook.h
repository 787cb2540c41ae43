// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Acknowledgements.h"

#include <QSettings>
#include <QString>

#include <memory>

// Where the web front end keeps and finds the acknowledgements of the files it serves: the
// one place the pages read and write them.
class AcknowledgementBook {
public:
    // path: the store's file; empty for the store beside each data file.
    explicit AcknowledgementBook(const QString &path = QString());

    // What was acknowledged in run `run` of the data file, by anyone, as the file holds now.
    Acknowledgements stored(const QString &dataFile, int run);
    // Keeps the alarm's acknowledgement (ackMsecs and ackUser set); false with the reason.
    bool store(const QString &dataFile, int run, const Alarm &alarm, QString *error);

private:
    QString m_storePath;
};
