// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/WebSettings.h"

#include "alarm/AlarmSettings.h"
#include "settings/SettingsFile.h"

#include <QFileInfo>
#include <QRegularExpression>

// Turns the text of a settings file, or of single command-line values, into the fields of
// WebSettings, and says what is wrong with them. read() goes through the settings in their order,
// hands the listen value to setListen() and gathers each data file's path, limits and
// acknowledgements into one entry by its name; addFile() makes such an entry from a bare path.
// These steps judge the text alone. problems() looks at the combined result and at the disk, so it
// belongs after the last of them.
bool WebSettings::validName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

bool WebSettings::setListen(const QString &text, QString *error)
{
    // The last colon parts the port from the address, since an IPv6 address has colons of its own:
    // "[::1]:8018" gives "[::1]" and 8018.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // Without a colon ok stays false, which refuses the text below; toUInt() clears it for an
    // empty or negative port.
    const uint port = colon < 0 ? 0 : text.mid(colon + 1).toUInt(&ok);
    QString host = colon < 0 ? QString() : text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // An empty host, as in ":8018", stands for all IPv4 addresses. Host names are not looked up:
    // "localhost" gives a null address and is refused.
    const QHostAddress address(host.isEmpty() ? QStringLiteral("0.0.0.0") : host);
    // The range is checked before the narrowing to quint16, which would turn 70000 into 4464. The
    // fields change only after this check, so a refused text leaves the old address and port.
    if (!ok || port > 65535 || address.isNull()) {
        *error = QStringLiteral("\"%1\" is not ADDRESS:PORT (127.0.0.1:8018, [::1]:8018 or "
                                ":8018 for all addresses)")
                     .arg(text);
        return false;
    }
    this->address = address;
    this->port = quint16(port);
    return true;
}

void WebSettings::addFile(const QString &path)
{
    QString base = QFileInfo(path).completeBaseName();
    // "8018.log.txt" has the complete base name "8018.log", which becomes "8018-log".
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("-"));
    if (base.isEmpty())
        base = QStringLiteral("file");
    // 56 characters leave 8 of the 64 that validName() allows for a suffix such as "-2".
    base = base.left(56);
    QString name = base;
    // A second "8018" becomes "8018-2", a third "8018-3": the pages find a file by its name, so no
    // two may share one.
    for (int n = 2; file(name); ++n)
        name = QStringLiteral("%1-%2").arg(base).arg(n);
    files.append({name, path, QString(), QString()});
}

// The pointer leads into the list, so it holds only until files is changed; null when no entry has
// the name.
const WebSettings::File *WebSettings::file(const QString &name) const
{
    for (const File &f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

bool WebSettings::read(const QString &path, QString *error)
{
    settingsPath = path;
    SettingsFile settings;
    if (!settings.read(path, error))
        return false;
    // Values are stored as they are met and the first bad one ends the reading, so after a failure
    // the earlier ones stay in the fields.
    for (const SettingsFile::Setting &setting : settings.settings()) {
        const QString &key = setting.key;
        const QString &value = setting.value;
        // The first dot ends the kind: "file.a.b" has the name "a.b", which validName() refuses.
        const qsizetype dot = key.indexOf(QLatin1Char('.'));
        const QString kind = dot < 0 ? key : key.left(dot);
        const QString name = dot < 0 ? QString() : key.mid(dot + 1);
        if (dot >= 0
            && (kind == QLatin1String("file") || kind == QLatin1String("limits")
                || kind == QLatin1String("acknowledgements"))) {
            if (!validName(name)) {
                *error = settings.errorAt(setting, QStringLiteral("the name \"%1\" may hold only "
                                                                  "letters, digits, - and _")
                                                       .arg(name));
                return false;
            }
            File *entry = nullptr;
            for (File &f : files)
                if (f.name == name)
                    entry = &f;
            // Whichever of the three keys comes first makes the entry, so limits.NAME may stand
            // above file.NAME.
            if (!entry) {
                files.append({name, QString(), QString(), QString()});
                entry = &files.last();
            }
            (kind == QLatin1String("file")     ? entry->path
             : kind == QLatin1String("limits") ? entry->limits
                                               : entry->acknowledgements) = value;
            continue;
        }
        bool ok = true;
        if (key == QLatin1String("listen")) {
            QString why;
            if (!setListen(value, &why)) {
                *error = settings.errorAt(setting, why);
                return false;
            }
        } else if (key == QLatin1String("tls-cert")) {
            tlsCertificate = value;
        } else if (key == QLatin1String("tls-key")) {
            tlsKey = value;
        } else if (key == QLatin1String("users")) {
            users = value;
        } else if (key == QLatin1String("viewing")) {
            ok = value == QLatin1String("open") || value == QLatin1String("login");
            viewingNeedsLogin = value == QLatin1String("login");
            if (!ok) {
                *error = settings.errorAt(setting, QStringLiteral("\"%1\" is neither open nor "
                                                                  "login")
                                                       .arg(value));
                return false;
            }
        } else if (key == QLatin1String("max-connections")) {
            connections = value.toUInt(&ok);
            // A text that is no number has already cleared ok; the range must not set it again.
            ok = ok && connections >= 1 && connections <= 10000;
        } else if (key == QLatin1String("max-request-bytes")) {
            requestBytes = value.toLongLong(&ok);
            ok = ok && requestBytes >= 1024 && requestBytes <= (1 << 20);
        } else {
            *error = settings.errorAt(setting, QStringLiteral("tc8018-web knows no such key; "
                                                              "see man tc8018-web"));
            return false;
        }
        if (!ok) {
            *error = settings.errorAt(setting, QStringLiteral("\"%1\" is not a number in its "
                                                              "range (see man tc8018-web)")
                                                   .arg(value));
            return false;
        }
    }
    // Only after the last line is it known that an entry never got its path.
    for (const File &f : std::as_const(files))
        if (f.path.isEmpty()) {
            *error =
                QStringLiteral("%1: limits.%2 names no file: add file.%2 = PATH").arg(path, f.name);
            return false;
        }
    return true;
}

// Collects every problem instead of stopping at the first, so that one start shows all there is to
// mend.
QStringList WebSettings::problems() const
{
    QStringList problems;
    if (files.isEmpty())
        problems << QStringLiteral("no data file to serve: name one on the command line, or as "
                                   "file.NAME = PATH in the settings");
    if (tlsCertificate.isEmpty() != tlsKey.isEmpty())
        problems << QStringLiteral("HTTPS needs both tls-cert and tls-key; give both, or "
                                   "neither for plain HTTP");
    for (const QString &pem : {tlsCertificate, tlsKey})
        if (!pem.isEmpty() && !QFileInfo(pem).isReadable())
            problems << QStringLiteral("cannot read %1: check that it exists and that this user "
                                       "may read it")
                            .arg(pem);
    if (!users.isEmpty() && !QFileInfo(users).isReadable())
        problems << QStringLiteral("cannot read the users file %1: make it with tc8018-web "
                                   "--add-user NAME --users %1")
                        .arg(users);
    if (viewingNeedsLogin && users.isEmpty())
        problems << QStringLiteral("viewing = login needs a users file: set users = PATH");
    for (const File &f : files) {
        const QFileInfo info(f.path);
        // A data file that is not there yet is served once the logger writes it.
        if (info.exists() && !info.isReadable())
            problems << QStringLiteral("cannot read %1 (%2): add this user to the readers' "
                                       "group of the data files")
                            .arg(f.path, f.name);
        if (!f.limits.isEmpty()) {
            QString why;
            // The limits are loaded only for the reason of a failure; the result itself is
            // dropped.
            if (!AlarmSettings::loadFile(f.limits, &why))
                problems << QStringLiteral("the limits of %1: %2").arg(f.name, why);
        }
    }
    return problems;
}
