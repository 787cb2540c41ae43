// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A mosquitto broker of the test's own on a free port of 127.0.0.1, with a temporary
// configuration and persistence, stopped on every path by the destructor.
class MqttBroker {
public:
    // A password file for `user` with `password` when user is not empty; anonymous otherwise.
    explicit MqttBroker(const QString &user = QString(), const QString &password = QString());
    ~MqttBroker();

    // Makes the listener speak TLS only, with this certificate and key (PEM); before start().
    void useTls(const QString &certFile, const QString &keyFile);
    // Lets the clients do only what these acl_file lines allow; before start(), or
    // followed by reload().
    void useAcl(const QByteArray &lines);
    // Adds a line to the configuration, which wins over an earlier one; before start().
    void configure(const QByteArray &line);
    // SIGHUP: the broker reads its access control again.
    void reload();
    // What the broker logged so far.
    QByteArray log() const;
    // Starts it and waits, bounded, until it takes connections; false with the reason.
    bool start(QString *error);
    // SIGTERM: the broker saves its persistent sessions and messages.
    void stop();
    // SIGKILL: the broker keeps only what it saved before.
    void kill();
    int port() const { return m_port; }
    QString portText() const { return QString::number(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QByteArray m_config;
    bool m_aclInConfig = false;
    void writeConfig();
};
