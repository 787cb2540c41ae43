// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/StopRequests.h"

#include "platform/WindowsErrorText.h"

#include <QMetaObject>

#include <windows.h>

#include <atomic>

namespace {

std::atomic<StopRequests *> installed{nullptr};

// Runs on a thread of the system's: hands the request to the event loop, and holds the
// system's close and shutdown events until the event loop has had time to stop the run.
BOOL WINAPI handler(DWORD event)
{
    if (!installed)
        return FALSE;
    QString what;
    switch (event) {
    case CTRL_C_EVENT:
        what = QStringLiteral("Ctrl+C");
        break;
    case CTRL_BREAK_EVENT:
        what = QStringLiteral("Ctrl+Break");
        break;
    case CTRL_CLOSE_EVENT:
        what = QStringLiteral("the console's close");
        break;
    case CTRL_LOGOFF_EVENT:
        what = QStringLiteral("the log-off");
        break;
    case CTRL_SHUTDOWN_EVENT:
        what = QStringLiteral("the shutdown");
        break;
    default:
        return FALSE;
    }
    StopRequests::request(what);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(INFINITE); // the process ends when main returns
    return TRUE;
}

} // namespace

StopRequests::StopRequests(QObject *parent)
    : QObject(parent)
{}

StopRequests::~StopRequests()
{
    if (installed == this) {
        if (!m_service)
            ::SetConsoleCtrlHandler(handler, FALSE);
        installed = nullptr;
    }
}

bool StopRequests::install(QString *error)
{
    installed = this;
    if (m_service)
        return true;
    if (!::SetConsoleCtrlHandler(handler, TRUE)) {
        *error = QStringLiteral("cannot catch the console's stop events: %1")
                     .arg(windowsErrorText(::GetLastError()));
        installed = nullptr;
        return false;
    }
    return true;
}

void StopRequests::request(const QString &what)
{
    StopRequests *to = installed;
    if (to)
        QMetaObject::invokeMethod(
            to, [to, what] { emit to->stopRequested(what); }, Qt::QueuedConnection);
}

void StopRequests::readPending() {}
