// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/InfluxOptions.h"

#include <QUrlQuery>

// Checks the write address for InfluxDB before anything is sent, and tells the two endpoint forms
// apart by the end of the path. check() goes from the general to the particular: scheme and host,
// login data, endpoint with its parameters, precision. The first failure gives the message, and an
// empty string means accepted.
bool InfluxOptions::isVersion2(const QUrl &url)
{
    return url.path().endsWith(QLatin1String("/api/v2/write"));
}

QString InfluxOptions::check(const QUrl &url)
{
    const QString shown = url.toDisplayString(QUrl::RemoveUserInfo);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QStringLiteral("the InfluxDB URL \"%1\" is not an http:// or https:// address "
                              "with a host")
            .arg(shown);
    const QUrlQuery query(url);
    // This message leaves out the query as well as the user info, since the password may stand in
    // either.
    if (!url.userInfo().isEmpty() || query.hasQueryItem(QStringLiteral("p"))
        || query.hasQueryItem(QStringLiteral("u")))
        return QStringLiteral("the InfluxDB URL \"%1\" holds a user or password, which other "
                              "users could see: put the token (or user:password) in a file "
                              "for --influx-token-file")
            .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    // Tested before the 1.x form, because /api/v2/write also ends in /write and would otherwise be
    // asked for a db.
    if (isVersion2(url)) {
        if (!query.hasQueryItem(QStringLiteral("bucket"))
            || !query.hasQueryItem(QStringLiteral("org")))
            return QStringLiteral("the InfluxDB URL \"%1\" names no org and bucket: give "
                                  ".../api/v2/write?org=ORG&bucket=BUCKET")
                .arg(shown);
    } else if (url.path().endsWith(QLatin1String("/write"))) {
        if (!query.hasQueryItem(QStringLiteral("db")))
            return QStringLiteral("the InfluxDB URL \"%1\" names no database: give "
                                  ".../write?db=DATABASE")
                .arg(shown);
    } else {
        return QStringLiteral("the InfluxDB URL \"%1\" is not a write endpoint: give "
                              "http://HOST:8086/write?db=DATABASE (1.x) or "
                              "http://HOST:8086/api/v2/write?org=ORG&bucket=BUCKET (2.x)")
            .arg(shown);
    }
    // The parameter may be missing or be exactly ns; any other value would make the server read
    // the nanosecond timestamps in the wrong unit.
    if (query.hasQueryItem(QStringLiteral("precision"))
        && query.queryItemValue(QStringLiteral("precision")) != QLatin1String("ns"))
        return QStringLiteral("the InfluxDB URL \"%1\" asks for another precision than the "
                              "lines' nanoseconds: leave precision out")
            .arg(shown);
    return QString();
}
