// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

// The users who may log in (a users file of "name:hash" lines, the hashes argon2id as
// libsodium makes them), their sessions, and the pause after failed logins from an address.
class Logins {
public:
    struct Session {
        QString user;
        QByteArray csrf; // sent back with every change
        qint64 expiresMsecs = 0;
    };

    Logins();
    // Reads the users file; false with the reason. No file: nobody can log in.
    bool readUsers(const QString &path, QString *error);
    // Adds or replaces a user in the users file, written whole or not at all.
    static bool addUser(const QString &path, const QString &name, const QByteArray &password,
                        QString *error);
    static bool validUserName(const QString &name);
    // 32 random bytes as hexadecimal: a session's cookie, a form's token.
    static QByteArray randomToken();

    enum class Outcome { LoggedIn, Refused, Wait };
    // Checks a login from `address`; on LoggedIn `token` is the new session's cookie. While
    // an address must wait after failures, every try is answered Wait and `waitSeconds`
    // says how long.
    Outcome logIn(const QString &address, const QString &user, const QByteArray &password,
                  QByteArray *token, int *waitSeconds);
    // The session of a cookie, null when there is none or it expired.
    const Session *session(const QByteArray &token);
    void logOut(const QByteArray &token);
    bool hasUsers() const { return !m_users.isEmpty(); }

    // For tests: the clock.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    static constexpr qint64 kSessionMsecs = qint64(8) * 3600 * 1000;
    static constexpr int kLongestWaitSeconds = 60;
    static constexpr int kMostAddresses = 4096;

private:
    struct Failures {
        int count = 0;
        qint64 untilMsecs = 0;
    };
    QHash<QString, QByteArray> m_users;
    QHash<QByteArray, Session> m_sessions;
    QHash<QString, Failures> m_failures;
    std::function<qint64()> m_now;
};
