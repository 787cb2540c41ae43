// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/FileIdentity.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QFile;
class QTemporaryFile;

// What a path given to the viewer leads to, and how its bytes can be read: a regular file
// is read in place and can be followed; a pipe or FIFO is read once to its end into a
// temporary copy; a device or a folder is refused.
namespace LogInput {

// Which file a path leads to right now, if any.
struct Identity {
    FileIdentity file;
    bool exists = false;
    bool operator==(const Identity &other) const
    {
        return exists == other.exists && file == other.file;
    }
    bool operator!=(const Identity &other) const { return !(*this == other); }
};
// Where the system cannot tell files apart (Windows, here), every existing file has the
// same identity and a replacement is not noticed.
Identity identityOf(const QString &path);
Identity identityOf(const QFile &open);

enum class Kind { Missing, Regular, Stream, Refused };
struct Inspection {
    Kind kind = Kind::Missing;
    QString error; // why it cannot be read, for Missing and Refused
};
Inspection inspect(const QString &path);

// How long a FIFO is waited for when no program has opened it for writing.
constexpr int kWriterWaitMs = 5000;

// Reads a pipe or FIFO to its end into `copy`; false with the reason when it cannot, or
// when `cancelled` says so (it is asked a few times a second while the stream is quiet).
using Cancelled = std::function<bool()>;
bool copyStream(const QString &path, QTemporaryFile *copy, QString *error,
                const Cancelled &cancelled = {});

// A path made ready to read as often as needed: the file itself, or for a pipe or FIFO
// the temporary copy of all it gave.
struct Readable {
    QString path;            // what to read; empty when `error` says why there is nothing
    QString error;           // "it is a folder, not a log file"
    bool followable = false; // a regular file, which may grow while it is shown
    std::shared_ptr<QTemporaryFile> copy;
};
Readable open(const QString &path, const Cancelled &cancelled = {});

} // namespace LogInput
