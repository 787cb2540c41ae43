// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "sim/ModuleSimulator.h"
#include "sim/UniqueFd.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QSocketNotifier;

// The simulated module on the far end of a pseudo-terminal: the logger opens
// devicePath() as its serial port.
class PtyModule : public QObject {
    Q_OBJECT
public:
    explicit PtyModule(SimulatorFaults faults = {}, QObject *parent = nullptr);
    ~PtyModule() override;

    // A new device; one that is open already is hung up first. Holds nothing when it fails.
    bool open(QString *error = nullptr);
    QString devicePath() const { return m_devicePath; }
    // A symbolic link that names the device while it is there, as /dev/serial/by-id/
    // does for an adapter: open() makes it, hangUp() removes it.
    void setLinkPath(const QString &path) { m_linkPath = path; }
    QString linkPath() const { return m_linkPath; }
    // Closes the line as an unplugged cable would.
    void hangUp();
    // Hangs up, and comes back as a new device on the same link after `outage`.
    void hangUpFor(std::chrono::milliseconds outage);
    void setSilent(bool silent) { m_simulator.setSilent(silent); }
    // The line as the far end has set it up, "9600,n,8,1" or "38400,n,8,1".
    QString lineSettings() const;
    // Bytes the logger has sent so far.
    QByteArray received() const { return m_received; }

signals:
    void hungUp();
    void cameBack();
    void bytesReceived();

private:
    void onReadable();
    void write(const QByteArray &bytes);
    // Hangs up once the current event has been delivered: the notifier that may be
    // delivering it must outlive it.
    void hangUpLater();

    ModuleSimulator m_simulator;
    UniqueFd m_master;
    UniqueFd m_slave; // held open so the line stays up between the logger's runs
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_hangUpDue = false;
    QString m_devicePath;
    QString m_linkPath;
    QByteArray m_received;
};
