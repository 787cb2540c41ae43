// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/FileGeneration.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// Recognises a log file by its own bytes: of() hashes the beginning into a short name, while
// start() and read() keep the last bytes read for changed() to compare with the file. start()
// comes first, and each read() must continue where the one before ended.
QByteArray bytesBefore(QFile &file, qint64 offset, qint64 count)
{
    const qint64 from = qMax<qint64>(0, offset - count);
    if (!file.seek(from))
        return QByteArray();
    return file.read(offset - from);
}

} // namespace

QString FileGeneration::of(const QString &path, qint64 firstRowEnd)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray beginning = file.read(firstRowEnd);
    if (beginning.size() != firstRowEnd)
        return QString();
    return QString::fromLatin1(
        QCryptographicHash::hash(beginning, QCryptographicHash::Sha1).toHex().left(12));
}

void FileGeneration::start(const QString &path, qint64 offset)
{
    m_end = offset;
    m_window.clear();
    QFile file(path);
    if (offset > 0 && file.open(QIODevice::ReadOnly))
        m_window = bytesBefore(file, offset, kWindowBytes);
}

void FileGeneration::read(const QByteArray &bytes, qint64 end)
{
    // A short read keeps the tail of the old window: 100 new bytes after a full one leave 156 old
    // and 100 new.
    if (bytes.size() >= kWindowBytes)
        m_window = bytes.right(kWindowBytes);
    else
        m_window = (m_window + bytes).right(kWindowBytes);
    m_end = end;
}

FileGeneration::Look FileGeneration::changed(const QString &path) const
{
    QFile file(path);
    if (m_end == 0 || !file.open(QIODevice::ReadOnly))
        return Look::Same; // nothing read yet, or a file that is gone, which is told apart
    if (file.size() < m_end)
        return Look::Shortened;
    // Early in a file the window is shorter than kWindowBytes, so its own size is compared.
    if (bytesBefore(file, m_end, m_window.size()) != m_window)
        return Look::Rewritten;
    return Look::Same;
}
