// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// The requests to stop that the system sends a program without a window: SIGTERM, SIGINT
// and SIGHUP on POSIX, the console's Ctrl+C, close and shutdown events on Windows. Each
// arrives on the event loop as stopRequested(), never inside a signal handler. One
// instance at a time.
class StopRequests : public QObject {
    Q_OBJECT
public:
    explicit StopRequests(QObject *parent = nullptr);
    ~StopRequests() override;

    // False with the reason when the requests cannot be caught. On POSIX a file-size limit
    // then makes a write fail instead of ending the program.
    bool install(QString *error);
#ifdef _WIN32
    // Before install(): as a service the console's events are not caught (a service
    // outlives a user's log-off); the service manager's requests come through request(),
    // from any thread.
    void setService(bool service)
    {
        m_service = service;
    }
    static void request(const QString &what);
#endif

signals:
    void stopRequested(const QString &what);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
#ifdef _WIN32
    bool m_service = false;
#endif
};
