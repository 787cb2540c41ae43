// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "AlarmNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

// Sends each notification as an asynchronous D-Bus call and passes the outcome to failed or
// succeeded. A missing session bus fails at once; otherwise the result comes later, when the reply
// reaches the event loop.
AlarmNotifier::AlarmNotifier(QObject *parent)
    : QObject(parent)
{}

AlarmNotifier::~AlarmNotifier() = default;

void AlarmNotifier::notify(const QString &summary, const QString &body, bool critical, bool sound)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        failed(tr("there is no session bus (%1)").arg(bus.lastError().message()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification specification wants urgency as a byte; a plain int would go out with
    // another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tc8018-view"));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("dialog-warning"));
    // The 0 replaces no earlier notification, and -1 leaves the display time to the service.
    call << QStringLiteral("tc8018-view") << uint(0) << QStringLiteral("tc8018-view") << summary
         << body << QStringList() << hints << int(-1);
    // Owned by the notifier, so a reply still pending at its destruction calls nothing.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            failed(tr("the notification service on the session bus answered \"%1\"")
                       .arg(reply.error().message()));
        else
            succeeded();
        // Deferred because the watcher is still emitting this signal.
        w->deleteLater();
    });
}
