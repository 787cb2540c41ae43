// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// What tc8018-web serves and how: from its command line, or from a settings file of
// "key = value" lines in which each data file has a name of its own:
//
//   listen = 127.0.0.1:8018
//   file.furnace-2 = /var/lib/tc8018/furnace-2/8018.txt
//   limits.furnace-2 = /etc/tc8018/furnace-2.ini
//   acknowledgements.furnace-2 = /var/lib/tc8018/furnace-2/8018.txt.acknowledgements
//
// Only the files named here are served, each under its name, never under a path.
struct WebSettings {
    struct File {
        QString name; // letters, digits, "-" and "_": it stands in the pages' addresses
        QString path;
        QString limits; // a limits file, or empty: no limits, the two alarms without limits
        QString acknowledgements; // the acknowledgement store; empty: the one beside the file
    };
    QHostAddress address = QHostAddress(QStringLiteral("127.0.0.1"));
    quint16 port = 8018;
    QList<File> files;
    QString tlsCertificate;
    QString tlsKey;
    QString users; // the users file; without it nobody can log in, and nothing is acknowledged
    bool viewingNeedsLogin = false;
    unsigned connections = 256;
    qsizetype requestBytes = 16 << 10;
    QString settingsPath; // the settings file read, for messages

    // Reads the settings file; false with a message naming the file, the line and the key.
    bool read(const QString &path, QString *error);
    // "ADDR:PORT", "[v6]:PORT" or ":PORT"; false with what is wrong.
    bool setListen(const QString &text, QString *error);
    // A data file named on the command line, under a name made from its file name.
    void addFile(const QString &path);
    // Problems that keep the server from starting: no files, a half TLS pair, files that
    // cannot be read. Each says what to do.
    QStringList problems() const;
    const File *file(const QString &name) const;

    static bool validName(const QString &name);
};
