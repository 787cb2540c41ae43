// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// What to write before the first line so that it starts a line of its own: nothing for
// an empty file or one that ends in CR LF, LF after a line cut between its CR and its
// LF, else CR LF. Only the last two bytes are read.
QByteArray lineEndForTail(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    file.seek(std::max<qint64>(0, file.size() - 2));
    const QByteArray tail = file.read(2);
    if (tail.endsWith("\r\n") || tail.isEmpty())
        return {};
    return tail.endsWith('\r') ? QByteArray("\n") : QByteArray("\r\n");
}

} // namespace

LogFile::LogFile(QString path, int maxKeptLines)
    : m_path(std::move(path))
    , m_maxKeptLines(maxKeptLines)
{}

FileWriteResult LogFile::append(const QByteArray &lines, KeptLinesNews *news)
{
    const int newLines = int(lines.count('\n'));
    m_kept += lines;
    m_keptCount += newLines;
    const FileWriteResult result = write(news, newLines);
    while (!result.ok && m_keptCount > m_maxKeptLines)
        giveUpOldest(news);
    return result;
}

void LogFile::forget(const QByteArray &lines)
{
    if (!m_kept.endsWith(lines))
        return;
    m_kept.chop(lines.size());
    m_keptCount -= int(lines.count('\n'));
}

FileWriteResult LogFile::writeKept(KeptLinesNews *news)
{
    if (m_keptCount == 0)
        return {};
    return write(news, 0);
}

FileWriteResult LogFile::write(KeptLinesNews *news, int newLines)
{
    const QByteArray end = m_tailChecked ? QByteArray() : lineEndForTail(m_path);
    const FileWriteResult result = appendToFile(m_path, end.isEmpty() ? m_kept : end + m_kept);
    if (!result.ok)
        return result;
    m_tailChecked = true;
    if (news && m_keptCount > newLines) {
        news->writtenLate = m_keptCount - newLines;
        news->givenUp = m_givenUp;
    }
    m_kept.clear();
    m_keptCount = 0;
    m_givenUp = 0;
    return result;
}

void LogFile::giveUpOldest(KeptLinesNews *news)
{
    const qsizetype end = m_kept.indexOf('\n');
    if (m_givenUp == 0 && news)
        news->firstGivenUp = m_kept.left(end - 1);
    m_kept.remove(0, end + 1);
    --m_keptCount;
    ++m_givenUp;
}
