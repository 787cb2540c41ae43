// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Appends to a file that several programs append to, one writer at a time: the file is
// locked for as long as `underLock` runs (it may read what the others appended before it
// says what to add) and the bytes it returns are written in one piece.
namespace LockedAppend {

// Creates the file when it does not exist yet, readable by whoever may read `like` and
// writable by its owner and group. False with the reason when nothing could be written.
bool append(const QString &path, const QString &like, const std::function<QByteArray()> &underLock,
            QString *error);

} // namespace LockedAppend
