// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

// How far the broker has acknowledged a data file: the file's identity and the offset
// just past the last row it holds, with the bytes before that offset, so that a file
// replaced by another one of the same identity is still noticed. Kept in a small file,
// replaced at every save by a complete new one that is on the disk first.
struct PublishState {
    QString fileId;
    qint64 offset = 0;
    QByteArray tail;
    qint64 acknowledgements = 0; // the end of those in the store the broker has

    static constexpr int kTailBytes = 32;

    // The state file for one data file published to one broker under one topic, in the
    // service's state folder ($STATE_DIRECTORY) or the user's ($XDG_STATE_HOME/tc8018,
    // ~/.local/state/tc8018 without it; on Windows %LOCALAPPDATA%\tc8018).
    static QString pathFor(const QString &dataFile, const QString &broker, const QString &topic);
    // An empty state when the file does not exist; false with the reason when it cannot
    // be read or makes no sense.
    static bool load(const QString &statePath, PublishState *state, QString *error);
    // False with the reason when the new state is not whole on the disk; the old state
    // file is then as it was.
    bool save(const QString &statePath, QString *error) const;

    // The file's device and inode (on Windows its volume and file index), "" with the
    // reason when it cannot be looked at.
    static QString fileIdentity(const QString &path, QString *error);
    // The bytes before `offset` that the state keeps.
    static QByteArray tailOf(const QString &path, qint64 offset);

private:
    static QString stateFolder();
    // Puts bytes in the file at statePath, in folder, by a new file that is whole on the
    // disk before it takes the old one's name.
    static bool replaceFile(const QString &statePath, const QString &folder,
                            const QByteArray &bytes, QString *error);
};
