// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "MqttBroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <unistd.h>

namespace {

// Runs a private mosquitto broker for a test. The constructor builds the configuration text in
// memory and writes it out; the methods that change settings append to that text and rewrite the
// whole file, which the broker reads at its next start. start() launches the process and probes
// the port until it accepts a connection, and stop() or kill() end it with or without a chance to
// save its state. Persistence, passwords and log share one temporary folder, so they survive a
// restart of the same object.
int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

} // namespace

MqttBroker::MqttBroker(const QString &user, const QString &password)
    : m_port(freePort())
{
    QByteArray config = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n"
                        + "persistence true\npersistence_location " + m_dir.path().toUtf8()
                        + "/\nlog_dest stderr\n"
                        // Every row queued for a subscriber that falls behind, none dropped.
                        + "max_queued_messages 0\n";
    // Run as root, mosquitto would change to its own user, who cannot write our folder.
    if (::geteuid() == 0)
        config += "user root\n";
    if (user.isEmpty()) {
        config += "allow_anonymous true\n";
    } else {
        const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
        QFile::remove(passwords);
        // The -b option takes the password from the arguments; without it the tool would prompt
        // for one on a terminal.
        QProcess::execute(QStringLiteral("mosquitto_passwd"),
                          {QStringLiteral("-c"), QStringLiteral("-b"), passwords, user, password});
        config += "allow_anonymous false\npassword_file " + passwords.toUtf8() + '\n';
    }
    m_config = config;
    writeConfig();
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("broker.log")), QIODevice::Append);
}

void MqttBroker::writeConfig()
{
    QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (file.open(QIODevice::WriteOnly))
        file.write(m_config);
}

void MqttBroker::useTls(const QString &certFile, const QString &keyFile)
{
    m_config += "certfile " + certFile.toUtf8() + "\nkeyfile " + keyFile.toUtf8() + '\n';
    writeConfig();
}

void MqttBroker::useAcl(const QByteArray &lines)
{
    const QString path = m_dir.filePath(QStringLiteral("acl"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(lines);
    // The acl_file line is added only once; later calls replace just the contents of the file it
    // names, so a reload() is enough for a running broker to pick them up.
    if (!m_aclInConfig) {
        m_aclInConfig = true;
        m_config += "acl_file " + path.toUtf8() + "\nlog_type all\n";
        writeConfig();
    }
}

void MqttBroker::configure(const QByteArray &line)
{
    m_config += line + '\n';
    writeConfig();
}

void MqttBroker::reload()
{
    // Without a running process the id is 0, and kill() with 0 would send SIGHUP to the test's own
    // process group.
    if (m_process.state() == QProcess::Running)
        ::kill(pid_t(m_process.processId()), SIGHUP);
}

QByteArray MqttBroker::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("broker.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MqttBroker::~MqttBroker()
{
    if (m_process.state() != QProcess::NotRunning) {
        // No orderly shutdown is needed here: the folder holding the saved state is removed along
        // with this object.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MqttBroker::start(QString *error)
{
    if (m_port == 0) {
        *error = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    m_process.start(QStringLiteral("mosquitto"),
                    {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("mosquitto does not start: %1 (scripts/install-deps installs it)")
                     .arg(m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // A plain TCP connection is enough, with no MQTT handshake, so the same probe works with
        // TLS or passwords switched on. A new socket is used for each attempt.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(500))
            return true;
        m_process.waitForFinished(100); // the broker still starting, or gone
    }
    // The log is appended to across restarts, so the reason may follow output from earlier runs.
    QFile log(m_dir.filePath(QStringLiteral("broker.log")));
    log.open(QIODevice::ReadOnly);
    *error = QStringLiteral("mosquitto takes no connections on port %1: %2")
                 .arg(m_port)
                 .arg(QString::fromLocal8Bit(log.readAll()));
    return false;
}

void MqttBroker::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

void MqttBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The broker writes its persistent state while shutting down, so it gets 10 s for that; if it
    // has to be killed, only what it saved earlier remains.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
