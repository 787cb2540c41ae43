// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "publish/InfluxOptions.h"
#include "publish/MqttClient.h"
#include "publish/Publisher.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The publisher's settings: from a settings file of "key = value" lines (the long
// options' names), then the command line, which wins. The password comes from a file
// or the environment only.
struct PublishSettings {
    // The exit status of settings that cannot be used; the others are Publisher's.
    static constexpr int kBadSettings = 2;

    Publisher::Settings publisher;
    MqttClient::Options connection;
    InfluxOptions influx; // the rows go to InfluxDB instead when its URL is set
    bool help = false;
    bool version = false;
    bool check = false;      // --check: show the settings, try the peer once, and exit
    QString settingsPath;    // the settings file read, or empty
    QString limitsPath;

    // What the publisher would do with these settings, for --check.
    QString describe() const;

    static QString usage();
    // The client id of the publisher with these settings under this prefix: stable across
    // its starts, different for every id, prefix, format and file. The short form is 23
    // letters and digits.
    static QString clientIdFor(const Publisher::Settings &publisher, const QString &prefix,
                               bool shortForm);
    // False with a message when the settings cannot be used.
    static bool parse(const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &defaultFile, PublishSettings *settings, QString *error);
};
