// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/LogInput.h"

#include <QFile>
#include <QFileInfo>

namespace LogInput {

// Answers the same questions from QFileInfo alone, with a default FileIdentity for every file, so
// two identities differ only in whether the file exists. inspect() does not return Kind::Stream
// here, so open() does not get as far as copyStream().
Identity identityOf(const QString &path)
{
    return {FileIdentity{}, QFileInfo::exists(path)};
}

Identity identityOf(const QFile &open)
{
    return {FileIdentity{}, open.isOpen()};
}

Inspection inspect(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {Kind::Missing, QStringLiteral("there is no such file")};
    if (info.isDir())
        return {Kind::Refused, QStringLiteral("it is a folder, not a log file")};
    // Something that exists but is neither a folder nor a file.
    if (!info.isFile())
        return {Kind::Refused, QStringLiteral("it is a device, not a log file")};
    return {Kind::Regular, QString()};
}

bool copyStream(const QString &, QTemporaryFile *, QString *error, const Cancelled &)
{
    *error = QStringLiteral("pipes are not read on this system");
    return false;
}

} // namespace LogInput
