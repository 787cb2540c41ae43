// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/LogInput.h"

#include <QTemporaryFile>

namespace LogInput {

// Gives the caller a path it can read repeatedly: inspect() picks the case, and copyStream()
// drains a stream into a temporary file, since its bytes come only once.
Readable open(const QString &path, const Cancelled &cancelled)
{
    Readable readable;
    const Inspection input = inspect(path);
    switch (input.kind) {
    case Kind::Regular:
        readable.path = path;
        readable.followable = true;
        break;
    case Kind::Stream:
        // QTemporaryFile deletes its file when destroyed, so the path stays readable only while
        // some Readable shares this pointer.
        readable.copy = std::make_shared<QTemporaryFile>();
        if (copyStream(path, readable.copy.get(), &readable.error, cancelled))
            readable.path = readable.copy->fileName();
        else
            readable.copy.reset();
        break;
    case Kind::Missing:
    case Kind::Refused:
        readable.error = input.error;
        break;
    }
    return readable;
}

} // namespace LogInput
