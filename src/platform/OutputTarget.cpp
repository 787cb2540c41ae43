// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/OutputTarget.h"

#include <QFile>
#include <QFileInfo>

// Works out which path an export really writes to, and copies a finished file into a target that
// must not be replaced. of() only inspects the path, and its special flag tells the caller whether
// copyInto() is the way to deliver the bytes. Links are followed for at most 40 steps, so a loop
// of links ends and the path is then returned as given.
OutputTarget OutputTarget::of(const QString &path)
{
    OutputTarget target;
    QFileInfo info(path);
    // A link that leads nowhere yet names the file to make: its target, as a shell's > does.
    for (int depth = 0; info.isSymLink() && depth < 40; ++depth)
        info.setFile(info.symLinkTarget());
    target.path = info.isSymLink() ? path : info.filePath();
    // A path where nothing exists yet is not special, so it is treated as a file to create.
    target.special = info.exists() && !info.isFile() && !info.isDir();
    return target;
}

bool OutputTarget::copyInto(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    QFile target(to);
    // Unbuffered, so a device's refusal shows in write() itself and not at a later flush.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = target.errorString();
        return false;
    }
    for (;;) {
        const QByteArray block = source.read(1 << 20);
        // An empty block means either the end of the file or a read error, and only error() tells
        // them apart.
        if (block.isEmpty()) {
            if (source.error() != QFileDevice::NoError) {
                *error = source.errorString();
                return false;
            }
            return true;
        }
        for (qint64 at = 0; at < block.size();) {
            const qint64 written = target.write(block.constData() + at, block.size() - at);
            // A target may take part of a block, and the loop then goes on from there. Zero counts
            // as failure too, as the loop might otherwise never end.
            if (written <= 0) {
                *error = target.errorString();
                return false;
            }
            at += written;
        }
    }
}
