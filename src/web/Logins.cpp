// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/Logins.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <sodium.h>

#include <algorithm>

// Checks names and passwords against an argon2id users file, gives out sessions kept in memory and
// holds back an address whose logins fail. readUsers() fills the table that logIn() checks; a
// login that succeeds puts a session under a random token, by which session() finds it and
// logOut() removes it. Pauses and sessions both take the time from m_now, so setClock() moves them
// together. addUser() changes the file alone: a running object knows the new user only after
// readUsers() is called again.
Logins::Logins()
    : m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Safe to call again; fails only when the system has no source of randomness.
    if (sodium_init() < 0)
        qFatal("tc8018-web: libsodium cannot start: the system gives no random numbers");
}

QByteArray Logins::randomToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
}

bool Logins::validUserName(const QString &name)
{
    // The set leaves out ":", which ends the name in a line of the users file, and "#", which
    // would turn the line into a comment. An empty name and one over 64 characters are refused
    // too.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

bool Logins::readUsers(const QString &path, QString *error)
{
    // Emptied before the file is opened, so a read that fails leaves no users, or just those above
    // the bad line, and not the ones of an earlier read.
    m_users.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the users file %1: %2").arg(path, file.errorString());
        return false;
    }
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        const QByteArray text = file.readLine(4096).trimmed();
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        const qsizetype colon = text.indexOf(':');
        const QString name = QString::fromUtf8(text.left(colon));
        if (colon < 1 || !validUserName(name) || !text.mid(colon + 1).startsWith("$argon2id$")) {
            *error = QStringLiteral("%1 line %2: not \"name:$argon2id$...\"; make the users "
                                    "with tc8018-web --add-user NAME")
                         .arg(path)
                         .arg(line);
            return false;
        }
        m_users.insert(name, text.mid(colon + 1));
    }
    return true;
}

bool Logins::addUser(const QString &path, const QString &name, const QByteArray &password,
                     QString *error)
{
    if (!validUserName(name)) {
        *error = QStringLiteral("\"%1\" is not a user name: use letters, digits, \".\", \"-\" "
                                "and \"_\"")
                     .arg(name);
        return false;
    }
    if (sodium_init() < 0) {
        *error = QStringLiteral("libsodium cannot start");
        return false;
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.constData(), size_t(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0) {
        *error = QStringLiteral("the password could not be hashed: not enough memory");
        return false;
    }
    QByteArray kept;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, old.errorString());
            return false;
        }
        // Other users' lines and comments are carried over, blank lines are not. The colon in the
        // prefix matters: replacing "ann" drops "ann:..." but keeps "anna:...".
        for (const QByteArray &line : old.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith(name.toUtf8() + ':'))
                kept += line + '\n';
    }
    kept += name.toUtf8() + ':' + QByteArray(hash) + '\n';
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kept) != kept.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // Readable by the owner and the group the service reads it as, nobody else.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Until the commit the old file stands untouched under its name, and the permissions are set
    // before it, so the new file has them from the moment it takes the name.
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

Logins::Outcome Logins::logIn(const QString &address, const QString &user,
                              const QByteArray &password, QByteArray *token, int *waitSeconds)
{
    const qint64 now = m_now();
    // The pauses that ended are forgotten once many addresses tried, so that the table
    // of failures cannot grow without end.
    if (m_failures.size() > kMostAddresses)
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = it->untilMsecs <= now ? m_failures.erase(it) : std::next(it);
    Failures &failures = m_failures[address];
    // A new address has untilMsecs 0 and passes. The rest of a pause is rounded up, so 1 ms is
    // told as 1 s and 1001 ms as 2 s, not as a wait of zero.
    if (failures.untilMsecs > now) {
        *waitSeconds = int((failures.untilMsecs - now + 999) / 1000);
        return Outcome::Wait;
    }
    const auto found = m_users.constFind(user);
    // An unknown name costs the same as a wrong password, so that names cannot be told.
    static const QByteArray dummy = [] {
        char hash[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(hash, "-", 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE)
            != 0)
            return QByteArray();
        return QByteArray(hash);
    }();
    const QByteArray &hash = found != m_users.cend() ? *found : dummy;
    // The name is tested last so that the hash is computed for an unknown one as well. That test
    // is still needed: the password "-" fits the dummy hash.
    const bool ok =
        !hash.isEmpty()
        && crypto_pwhash_str_verify(hash.constData(), password.constData(), size_t(password.size()))
               == 0
        && found != m_users.cend();
    if (!ok) {
        ++failures.count;
        // The waits are 1, 2, 4, 8, 16 and 32 s, then 64 cut to 60. The inner limit keeps the
        // shift in range however high the count goes. The end of a pause does not reset the count,
        // so the next failure waits longer.
        const int wait = std::min(kLongestWaitSeconds, 1 << std::min(failures.count - 1, 6));
        failures.untilMsecs = now + qint64(wait) * 1000;
        *waitSeconds = wait;
        return Outcome::Refused;
    }
    m_failures.remove(address);
    // Old sessions go when a new one comes, so that the table does not grow.
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->expiresMsecs <= now ? m_sessions.erase(it) : std::next(it);
    *token = randomToken();
    // The session gets a second random token for its forms, so a page can carry that one without
    // showing the cookie. The end is fixed here; using the session does not move it.
    m_sessions.insert(*token, {user, randomToken(), now + kSessionMsecs});
    return Outcome::LoggedIn;
}

const Logins::Session *Logins::session(const QByteArray &token)
{
    if (token.isEmpty())
        return nullptr;
    const auto found = m_sessions.find(token);
    if (found == m_sessions.end())
        return nullptr;
    if (found->expiresMsecs <= m_now()) {
        m_sessions.erase(found);
        return nullptr;
    }
    // Points into the table, so it holds only until a session is added or removed. WebFrontEnd
    // asks for it anew with each request.
    return &*found;
}

void Logins::logOut(const QByteArray &token)
{
    m_sessions.remove(token);
}
