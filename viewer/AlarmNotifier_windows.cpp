// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "AlarmNotifier.h"

#include <QApplication>
#include <QSystemTrayIcon>

// Shows notifications as balloons of a tray icon, which the first notify creates and later ones
// reuse. Success is reported as soon as the balloon is requested.
AlarmNotifier::AlarmNotifier(QObject *parent)
    : QObject(parent)
{}

AlarmNotifier::~AlarmNotifier()
{
    // The icon has no parent to delete it; it is still null if no notification got that far.
    delete m_tray;
}

void AlarmNotifier::notify(const QString &summary, const QString &body, bool critical, bool sound)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        failed(tr("this desktop has no notification area"));
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(QApplication::windowIcon());
        m_tray->setToolTip(QStringLiteral("tc8018-view"));
        m_tray->show();
    }
    m_tray->showMessage(summary, body,
                        critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning, 10000);
    if (sound)
        QApplication::beep();
    succeeded();
}
