// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFile.h"

#include <algorithm>

namespace {

constexpr qint64 kLineEndBytes = 2;
// How far back from the end of a file cut in place the start of its last row is looked
// for: far more than one row.
constexpr qint64 kCutLookBytes = 4096;

qsizetype leadingLineEnd(const QByteArray &lead)
{
    if (lead.startsWith("\r\n"))
        return 2;
    return lead.startsWith('\n') ? 1 : 0;
}

} // namespace

QByteArray LogFile::lineEndAfter(const QByteArray &tail)
{
    if (tail.isEmpty() || tail.endsWith("\r\n"))
        return {};
    return tail.endsWith('\r') ? QByteArray("\n") : QByteArray("\r\n");
}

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
    // While the file's end is unsettled no line is given up: the oldest may be in the file.
    while (!result.ok && !m_unsettled && m_keptCount > m_maxKeptLines)
        giveUpOldest(news);
    return result;
}

FileWriteResult LogFile::appendToLastLine(const QByteArray &rest, KeptLinesNews *news)
{
    m_tailChecked = true;
    return append(rest, news);
}

void LogFile::keep(const QByteArray &lines, KeptLinesNews *news)
{
    m_kept += lines;
    m_keptCount += int(lines.count('\n'));
    while (!m_unsettled && m_keptCount > m_maxKeptLines)
        giveUpOldest(news);
}

void LogFile::forget(const QByteArray &lines)
{
    if (!m_kept.endsWith(lines))
        return;
    m_kept.chop(lines.size());
    m_keptCount -= int(lines.count('\n'));
    if (m_blockOwed) {
        m_block.clear();
        m_blockOwed = false;
    }
}

FileWriteResult LogFile::writeKept(KeptLinesNews *news)
{
    if (m_keptCount == 0 && m_lead.isEmpty() && !m_unsettled)
        return FileWriteResult::success();
    return write(news, 0);
}

void LogFile::startBlock(const QByteArray &startLines)
{
    m_block = startLines;
    m_blockOwed = true;
    m_blockEnds = false;
}

void LogFile::endBlock()
{
    m_blockEnds = true;
}

bool LogFile::owesLines() const
{
    return m_keptCount > 0 || m_lead.size() > leadingLineEnd(m_lead);
}

QByteArray LogFile::owedLines() const
{
    return m_lead.mid(leadingLineEnd(m_lead)) + m_kept;
}

void LogFile::restartBlock()
{
    if (m_block.isEmpty() || m_blockOwed || m_lead.contains(m_block))
        return;
    m_lead.insert(leadingLineEnd(m_lead), m_block);
}

FileLook LogFile::look(qint64 tailBytes) const
{
    return lookAtFile(m_path, tailBytes);
}

FileWriteResult LogFile::write(KeptLinesNews *news, int newLines)
{
    KeptLinesNews found;
    FileLook now =
        look(m_unsettled ? m_unsettled->tried.size() : (m_tailChecked ? 0 : kLineEndBytes));
    if (!now.ok)
        return {false, now.error};
    const Identity seen{now.device, now.inode, now.size};
    const auto sameFile = [&seen](const Identity &file) {
        return seen.device == file.device && seen.inode == file.inode && seen.size >= file.size;
    };

    // A pipe put at the path during the run would take the lines away from every file, or
    // have no reader at all.
    if (now.exists && (now.kind == FileKind::Pipe || now.kind == FileKind::Socket))
        return {false, now.kind == FileKind::Pipe
                           ? QStringLiteral("a named pipe (FIFO) stands at its path, not a file")
                           : QStringLiteral("a socket stands at its path, not a file")};
    // A folder or a device at the path is no file to compare: the append says what it is.
    if (now.exists && !now.regular)
        return appendKept(news, newLines, found, now);
    if (m_unsettled && now.exists && sameFile(m_unsettled->file)) {
        settle(now, found);
        now = look(0);
        if (!now.ok)
            return {false, now.error};
        m_known = Identity{now.device, now.inode, now.size};
    }
    m_unsettled.reset();

    if (m_known && now.exists && now.device == m_known->device && now.inode == m_known->inode
        && now.size < m_known->size) {
        const FileWriteResult cut = cutShort(now);
        if (!cut.ok)
            return cut;
    } else if (m_known && !(now.exists && sameFile(*m_known))) {
        // Gone or replaced: a new file, whose own last line decides how it is joined.
        m_tailChecked = false;
        m_lead.remove(0, leadingLineEnd(m_lead));
        if (!m_block.isEmpty() && !m_blockOwed && !m_lead.startsWith(m_block)) {
            m_lead.prepend(m_block);
            m_remade = now.exists ? Remade::Replaced : Remade::Gone;
        }
    } else if (m_known && now.size > m_known->size) {
        m_tailChecked = false; // another program appended: its last line may be cut short
    }
    if (!m_tailChecked) {
        if (now.tail.size() < std::min(kLineEndBytes, now.size)) {
            now = look(kLineEndBytes);
            if (!now.ok)
                return {false, now.error};
        }
        endLastLine(now.tail);
    }
    m_known = Identity{now.device, now.inode, now.size};
    return appendKept(news, newLines, found, now);
}

FileWriteResult LogFile::appendKept(KeptLinesNews *news, int newLines, const KeptLinesNews &found,
                                    const FileLook &now)
{
    const QByteArray bytes = m_lead + m_kept;
    const FileWriteResult result = appendToFile(m_path, bytes);
    if (news) {
        news->foundInFile += found.foundInFile;
        if (found.foundInFile > 0)
            news->lastFound = found.lastFound;
        news->pieceRemoved |= found.pieceRemoved;
        news->pieceEnded |= found.pieceEnded;
    }
    if (!result.ok) {
        if (result.uncertain) {
            const qint64 from = result.sizeBefore >= 0 ? result.sizeBefore : now.size;
            m_unsettled = Unsettled{{now.device, now.inode, from}, bytes, m_lead.size()};
        }
        return result;
    }

    if (!now.exists) {
        const FileLook made = look(0);
        if (made.regular)
            m_known = Identity{made.device, made.inode, made.size};
    } else if (now.regular) {
        m_known->size = (result.sizeBefore >= 0 ? result.sizeBefore : now.size) + bytes.size();
    }
    if (news) {
        news->fileGone = m_remade == Remade::Gone;
        news->fileReplaced = m_remade == Remade::Replaced;
        if (m_remade == Remade::Cut) {
            news->fileCut = true;
            news->cutFrom = m_cut.cutFrom;
            news->cutTo = m_cut.cutTo;
            news->cutPieceRemoved = m_cut.cutPieceRemoved;
            news->cutPieceEnded = m_cut.cutPieceEnded;
            news->cutPieceError = m_cut.cutPieceError;
        }
        if (m_keptCount > newLines) {
            news->writtenLate = m_keptCount - newLines;
            news->givenUp = m_givenUp;
        }
    }
    m_remade = Remade::No;
    m_blockOwed = false;
    if (m_blockEnds) {
        m_block.clear();
        m_blockEnds = false;
    }
    m_lead.clear();
    m_kept.clear();
    m_keptCount = 0;
    m_givenUp = 0;
    return result;
}

// The same file, shorter than this program left it: cut or emptied by someone else. The
// lines cut away may have held the run's start lines, so they go in again; and the row the
// cut went through is cut back to its start, so that no piece of it stands before them.
FileWriteResult LogFile::cutShort(FileLook &now)
{
    m_cut = {};
    m_cut.cutFrom = m_known->size;
    m_cut.cutTo = now.size;
    m_remade = Remade::Cut;
    m_lead.remove(0, leadingLineEnd(m_lead));
    if (!m_block.isEmpty() && !m_blockOwed && !m_lead.startsWith(m_block))
        m_lead.prepend(m_block);
    m_tailChecked = true;
    if (now.size == 0)
        return FileWriteResult::success();
    FileLook end = look(kCutLookBytes);
    if (!end.ok)
        return {false, end.error};
    const qsizetype lastLineEnd = end.tail.lastIndexOf('\n');
    const QByteArray piece = end.tail.mid(lastLineEnd + 1);
    if (piece.isEmpty()) {
        now = end;
        return FileWriteResult::success();
    }
    if (lastLineEnd >= 0 || end.tail.size() == end.size) {
        const FileWriteResult cut = cutFileBack(m_path, end.size - piece.size());
        if (cut.ok) {
            m_cut.cutPieceRemoved = true;
            end.size -= piece.size();
            now = end;
            return FileWriteResult::success();
        }
        m_cut.cutPieceError = cut.error;
    } else {
        m_cut.cutPieceError = QStringLiteral("its start lies too far back to be found");
    }
    m_cut.cutPieceEnded = true;
    m_lead.prepend(lineEndAfter(piece));
    now = end;
    return FileWriteResult::success();
}

void LogFile::endLastLine(const QByteArray &tail)
{
    m_lead.remove(0, leadingLineEnd(m_lead));
    m_lead.prepend(lineEndAfter(tail));
    m_tailChecked = true;
}

// The bytes from where the uncertain append began tell how far it went: whole lines that
// are there count as written, a cut-off piece after them is cut away (or, when that fails,
// ended as a line of its own), and only the rest is still owed.
void LogFile::settle(const FileLook &look, KeptLinesNews &news)
{
    const Unsettled unsettled = *m_unsettled;
    const qint64 landed = look.size - unsettled.file.size;
    if (landed <= 0)
        return;
    const QByteArray got = look.tail.right(landed);
    if (got.size() != landed || landed > unsettled.tried.size()
        || !unsettled.tried.startsWith(got)) {
        endLastLine(look.tail); // something else was written there meanwhile
        return;
    }

    qint64 whole = got.lastIndexOf('\n') + 1;
    const QByteArray piece = got.mid(whole);
    QByteArray end;
    if (!piece.isEmpty()) {
        if (cutFileBack(m_path, look.size - piece.size()).ok) {
            news.pieceRemoved = true;
        } else if (piece.endsWith('\r') && unsettled.tried.mid(whole).startsWith(piece + '\n')) {
            end = "\n"; // the line lacks only its LF
            whole += piece.size() + 1;
        } else {
            end = lineEndAfter(piece);
            news.pieceEnded = true;
        }
    }
    m_tailChecked = true;
    m_lead = end + m_lead.mid(std::min(whole, unsettled.leadBytes));
    const QByteArray keptInFile =
        unsettled.tried.mid(unsettled.leadBytes, std::max<qint64>(0, whole - unsettled.leadBytes));
    if (keptInFile.isEmpty() || !m_kept.startsWith(keptInFile))
        return;
    const int lines = int(keptInFile.count('\n'));
    m_kept.remove(0, keptInFile.size());
    m_keptCount -= lines;
    news.foundInFile += lines;
    const qsizetype lastStart = keptInFile.lastIndexOf('\n', keptInFile.size() - 2) + 1;
    news.lastFound = keptInFile.mid(lastStart, keptInFile.size() - lastStart - 2);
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
