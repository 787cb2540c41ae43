// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

// Where an export that writes its file whole beside the target and then renames it over
// the target must put it. A rename replaces what it lands on: a link would become a plain
// file where the operator meant the file it leads to, and a device or a pipe (/dev/null,
// a FIFO a script reads) would be replaced by a plain file, which for a device is a fault
// of the whole computer. So a link is followed to its file, and a device, pipe or socket
// is written into, never renamed over.
struct OutputTarget {
    QString path;         // the file to replace: where a link leads, or the path as given
    bool special = false; // an existing device, pipe or socket: written into

    static OutputTarget of(const QString &path);
    // Writes the bytes of the file `from` into the special target `to`; false with the
    // reason in `error`.
    static bool copyInto(const QString &from, const QString &to, QString *error);
};
