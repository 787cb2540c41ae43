// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "settings/SettingsFile.h"

#include <QFile>

namespace {

// Loads "key = value" text into an ordered list of settings that remember their line numbers,
// stopping at the first line it must refuse. read() fetches the bytes and hands them to parse(),
// which fills m_settings and asks find() about repeats as it goes. onlyKnownKeys() is a separate
// pass for the caller to make after a successful parse, since parse() accepts any well-formed key.
// Messages about a line share one layout through lineError(), and errorAt() gives callers that
// layout for their own complaints about a value.
QString lineError(const QString &path, int line, const QString &key, const QString &why)
{
    // Key and reason go in with one call, so a "%4" inside the key stays as text and is not taken
    // for the reason's place.
    return QStringLiteral("%1, line %2, \"%3\": %4").arg(path).arg(line).arg(key, why);
}

// A # that begins a word after the value's start is a comment the file cannot hold.
bool holdsComment(const QString &value)
{
    // The character before the # decides: "a#b" is a plain value, while "a #b" and "#b" are
    // refused.
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value.at(i) == QLatin1Char('#') && (i == 0 || value.at(i - 1).isSpace()))
            return true;
    return false;
}

bool validKey(const QString &key)
{
    // parse() trims the key first, so a space found below is an inner one: "my key = 1" fails
    // there, and "= 5" fails here.
    if (key.isEmpty())
        return false;
    for (const QChar c : key)
        if (c.isSpace() || c == QLatin1Char('#'))
            return false;
    return true;
}

} // namespace

bool SettingsFile::read(const QString &path, QString *error)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the settings file %1: %2; give a readable file")
                     .arg(path, input.errorString());
        return false;
    }
    const QByteArray text = input.readAll();
    // readAll() returns whatever it got before a failure, so without this check a half-read file
    // would be parsed as a shorter one.
    if (input.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read the settings file %1: %2; give a readable file")
                     .arg(path, input.errorString());
        return false;
    }
    return parse(path, text, error);
}

bool SettingsFile::parse(const QString &path, const QByteArray &text, QString *error)
{
    // Kept for errorAt(), which callers use after parsing. A failed parse leaves the settings that
    // came before the bad line in m_settings.
    m_path = path;
    m_settings.clear();
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int number = int(index) + 1;
        // Trimming also takes off the CR that a CRLF file leaves after the split on LF.
        const QString line = QString::fromUtf8(lines.at(index)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first = divides, so "a = b = c" gives the key "a" and the value "b = c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? line : line.left(equals).trimmed();
        if (equals < 0 || !validKey(key)) {
            *error = lineError(path, number, key,
                               QStringLiteral("not a \"key = value\" line; write the setting's "
                                              "name, =, and its value"));
            return false;
        }
        const QString value = line.mid(equals + 1).trimmed();
        if (holdsComment(value)) {
            *error = lineError(path, number, key,
                               QStringLiteral("a # comment after the value; put the comment on "
                                              "a line of its own"));
            return false;
        }
        // The list holds only earlier lines here, because the append comes last; a match is
        // therefore always a repeat.
        if (const Setting *earlier = find(key)) {
            *error = lineError(
                path, number, key,
                QStringLiteral("given again (first on line %1); keep one").arg(earlier->line));
            return false;
        }
        m_settings.append(Setting{key, value, number});
    }
    return true;
}

// The pointer leads into m_settings, so it is not to be kept across another read() or parse().
const SettingsFile::Setting *SettingsFile::find(const QString &key) const
{
    for (const Setting &setting : m_settings)
        if (setting.key == key)
            return &setting;
    return nullptr;
}

bool SettingsFile::onlyKnownKeys(const QStringList &known, QString *error) const
{
    for (const Setting &setting : m_settings)
        if (!known.contains(setting.key)) {
            *error = errorAt(setting, QStringLiteral("not a setting; the settings are %1")
                                          .arg(known.join(QStringLiteral(", "))));
            return false;
        }
    return true;
}

QString SettingsFile::errorAt(const Setting &setting, const QString &why) const
{
    return lineError(m_path, setting.line, setting.key, why);
}
