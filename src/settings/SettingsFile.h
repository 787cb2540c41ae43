// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A settings file of "key = value" lines. Blank lines and lines that begin with # are
// skipped; a value keeps its inner spaces and loses those around it. A line without a key
// and "=", a key given twice and a "# comment" after a value are refused, as is a key the
// reader does not know: each error names the file, the line and the key.
class SettingsFile {
public:
    struct Setting {
        QString key;
        QString value;
        int line = 0;
    };

    // Reads path; false with a message when it cannot be read or a line is wrong.
    bool read(const QString &path, QString *error);
    // The same over text already read, path naming it in the messages.
    bool parse(const QString &path, const QByteArray &text, QString *error);

    QString path() const { return m_path; }
    const QList<Setting> &settings() const { return m_settings; }
    // The setting of key, or null when the file leaves it out.
    const Setting *find(const QString &key) const;
    // False naming the first setting whose key is not one of known.
    bool onlyKnownKeys(const QStringList &known, QString *error) const;
    // A message about a setting's value, naming the file, its line and its key.
    QString errorAt(const Setting &setting, const QString &why) const;

private:
    QString m_path;
    QList<Setting> m_settings;
};
