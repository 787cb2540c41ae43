// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

// Tells the desktop that an alarm started or ended: the freedesktop notification service
// on the session bus on Linux, the tray's balloon on Windows. Never waits for the desktop.
class AlarmNotifier : public QObject {
    Q_OBJECT
public:
    explicit AlarmNotifier(QObject *parent = nullptr);
    ~AlarmNotifier() override;

    void notify(const QString &summary, const QString &body, bool critical, bool sound);

signals:
    // The desktop cannot show notifications, said once until one is shown again.
    void unavailable(const QString &message);
    void shown(); // the desktop took a notification

private:
    void failed(const QString &why);
    void succeeded();

    bool m_failing = false;
    QSystemTrayIcon *m_tray = nullptr; // Windows only
};
