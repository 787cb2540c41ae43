// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// An influxd (1.x) of the test's own on free ports of 127.0.0.1, with its configuration,
// data and log in a temporary folder, stopped on every path by the destructor. Stopped and
// started again, it keeps its data.
class InfluxServer {
public:
    InfluxServer();
    ~InfluxServer();

    static bool installed();
    // A line for the [http] section of the configuration; before start().
    void configureHttp(const QByteArray &line);
    // Starts it and waits, bounded, until it answers; false with the reason.
    bool start(QString *error);
    void stop();
    int port() const { return m_httpPort; }
    QString writeUrl(const QString &database) const;
    // A POST to the path, such as "/query" with "q=CREATE DATABASE plant"; its HTTP status.
    QByteArray post(const QString &path, const QByteArray &body, int *status);
    // The first series' rows of the answer to an InfluxQL statement.
    QJsonArray query(const QString &database, const QString &statement);
    QByteArray log() const;

private:
    void writeConfig();
    QTemporaryDir m_dir;
    QProcess m_process;
    QNetworkAccessManager m_http;
    int m_httpPort = 0;
    int m_rpcPort = 0;
    QByteArray m_httpLines;
};
