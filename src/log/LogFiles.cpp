// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFiles.h"

#include "format/LogFormat.h"

#include <QDir>

#include <cstdlib>

namespace {

using LogFormat::kLineEnd;

// How much of each file's end is compared at start: far more than one operation writes.
constexpr qint64 kComparedBytes = 16384;

// The end of a file up to its last whole line.
QByteArray wholeLines(const QByteArray &tail)
{
    return tail.left(tail.lastIndexOf('\n') + 1);
}

// Whether a file holds one run's start block and nothing else.
bool onlyAStartBlock(const QByteArray &text)
{
    return LogFormat::isOnlyAStartBlock(text.constData(), text.size());
}

// Texts the operator typed go to the file in the system's 8-bit encoding.
QByteArray operatorText(const QString &text)
{
    return text.toLocal8Bit();
}

} // namespace

LogFiles::LogFiles(QString dataPath, QString backupPath, int maxKeptLines)
    : m_data(std::move(dataPath), maxKeptLines)
    , m_backup(std::move(backupPath), maxKeptLines)
{}

QByteArray LogFiles::startBlockLines(const QString &testName, const QStringList &rangeTexts)
{
    QByteArray lines = LogFormat::kStartPrefix + operatorText(testName) + kLineEnd;
    lines += LogFormat::kHeaderLine;
    lines += kLineEnd;
    lines += LogFormat::kRangePrefix;
    for (int c = 0; c < rangeTexts.size(); ++c)
        lines += (c > 0 ? "," : "") + operatorText(rangeTexts[c]);
    lines += kLineEnd;
    return lines;
}

QByteArray LogFiles::stopLine(const QString &testName)
{
    return LogFormat::kStopPrefix + operatorText(testName) + kLineEnd;
}

LogWriteResult LogFiles::appendStartBlock(const QString &testName, const QStringList &rangeTexts)
{
    const QByteArray lines = startBlockLines(testName, rangeTexts);
    if (m_compareAgain && m_data.keptLines() == 0 && m_backup.keptLines() == 0)
        m_compared = false;
    m_data.startBlock(lines);
    m_backup.startBlock(lines);
    const LogWriteResult result = appendToBoth(lines);
    if (!result.anyWritten() && result.takenBy.isEmpty()) {
        m_data.forget(lines);
        m_backup.forget(lines);
    }
    return result;
}

QByteArray LogFiles::dataRowLine(const QString &date, const QString &time,
                                 const std::array<QByteArray, kChannelCount> &values)
{
    QByteArray line = date.toLatin1() + "," + time.toLatin1();
    for (const QByteArray &value : values)
        line += "," + value;
    line += kLineEnd;
    return line;
}

LogWriteResult LogFiles::appendDataRow(const QString &date, const QString &time,
                                       const std::array<QByteArray, kChannelCount> &values)
{
    return appendToBoth(dataRowLine(date, time, values));
}

LogWriteResult LogFiles::appendStopLine(const QString &testName)
{
    m_data.endBlock();
    m_backup.endBlock();
    return appendToBoth(stopLine(testName));
}

LogWriteResult LogFiles::writeKept()
{
    LogWriteResult result;
    if (!mayWrite(result)) {
        result.data = result.backup = {false, m_hold.heldBy(m_takenBy)};
        return result;
    }
    result.data = m_data.writeKept(&result.dataNews);
    result.backup = m_backup.writeKept(&result.backupNews);
    letGoUnlessOwed();
    return result;
}

bool LogFiles::holdFiles()
{
    m_holdOwed = false;
    m_holding = m_hold.acquire(dataPath(), backupPath());
    if (m_holding)
        m_takenBy.clear();
    return m_holding;
}

void LogFiles::releaseFiles()
{
    m_holding = false;
    letGoUnlessOwed();
}

// Lines the run still owes a file keep the hold until they are written, or until the
// program ends: the run's last lines come before any other logger's.
void LogFiles::letGoUnlessOwed()
{
    if (m_holding)
        return;
    m_holdOwed = m_data.owesLines() || m_backup.owesLines();
    if (!m_holdOwed)
        m_hold.release();
}

LogWriteResult LogFiles::appendToBoth(const QByteArray &lines)
{
    LogWriteResult result;
    if (!mayWrite(result)) {
        // Another logger's run is in these files now: this run's lines wait for them.
        m_data.keep(lines, &result.dataNews);
        m_backup.keep(lines, &result.backupNews);
        result.data = result.backup = {false, m_hold.heldBy(m_takenBy)};
        return result;
    }
    if (!m_compared)
        bringTogether(result);
    result.data = m_data.append(lines, &result.dataNews);
    result.backup = m_backup.append(lines, &result.backupNews);
    letGoUnlessOwed();
    return result;
}

// During a run the hold is checked before each operation; a run that lost the files to
// another logger waits, its lines kept, until that logger lets go, even after its own Stop.
bool LogFiles::mayWrite(LogWriteResult &result)
{
    LogFilesLock::Lost lost;
    if (m_holding || m_holdOwed)
        lost = m_hold.keep();
    else if (!m_takenBy.isEmpty() && !m_hold.acquire(dataPath(), backupPath()))
        lost.holder = m_takenBy;
    if (!lost.isEmpty()) {
        if (m_takenBy.isEmpty()) {
            result.takenBy = lost.holder;
            result.lostHow = lost.how;
            // The other logger's run is in the files now: this run's lines go on after a
            // Start block of its own.
            m_data.restartBlock();
            m_backup.restartBlock();
        }
        m_takenBy = lost.holder;
        return false;
    }
    result.holdBack = !m_takenBy.isEmpty();
    m_takenBy.clear();
    return true;
}

// A program that ended between the two files' appends (a crash, a kill, a power cut) left
// one file with lines the other lacks: they are appended to the shorter file, provided
// that everything before them agrees.
void LogFiles::bringTogether(LogWriteResult &result)
{
    m_compared = true;
    FileLook data = lookAtFile(dataPath(), kComparedBytes);
    FileLook backup = lookAtFile(backupPath(), kComparedBytes);
    // A file the hold made empty at this Start was not there before it.
    if (data.ok && data.size == 0 && m_hold.madeFile(dataPath()))
        data = FileLook::nothing();
    if (backup.ok && backup.size == 0 && m_hold.madeFile(backupPath()))
        backup = FileLook::nothing();
    // The backup file is made by its first append, just after the data file's: a program
    // that ended between the two on the very first Start left a data file that holds only
    // that run's start block, and no backup file at all. That backup file counts as empty.
    if (backup.ok && !backup.exists && data.ok && data.regular && data.tail.size() == data.size
        && onlyAStartBlock(data.tail)) {
        backup.regular = true;
        backup.size = 0;
    }
    // Any other file that is not there may have been moved away on purpose, and a folder
    // or a device has no lines: only two files are compared.
    m_compareAgain = !data.ok || !backup.ok;
    if (m_compareAgain) {
        // Told once until a comparison is made again; the lines one file may lack stay
        // missing until then.
        if (!m_unreadableTold) {
            result.compared.unreadable =
                !data.ok ? QStringLiteral("the data file %1: %2")
                               .arg(QDir::toNativeSeparators(dataPath()), data.error)
                         : QStringLiteral("the backup file %1: %2")
                               .arg(QDir::toNativeSeparators(backupPath()), backup.error);
        }
        m_unreadableTold = true;
        return;
    }
    m_unreadableTold = false;
    if (!data.regular || !backup.regular
        || (data.device == backup.device && data.inode == backup.inode)
        || (data.size == backup.size && data.tail == backup.tail))
        return;
    const QByteArray dataEnd = wholeLines(data.tail), backupEnd = wholeLines(backup.tail);
    const qint64 dataWhole = data.size - (data.tail.size() - dataEnd.size());
    const qint64 backupWhole = backup.size - (backup.tail.size() - backupEnd.size());
    const bool dataLonger =
        dataWhole > backupWhole || (dataWhole == backupWhole && data.size > backup.size);
    const QByteArray &longer = dataLonger ? dataEnd : backupEnd;
    const QByteArray &shorter = dataLonger ? backupEnd : dataEnd;
    const FileLook &shortFile = dataLonger ? backup : data;
    const FileLook &longFile = dataLonger ? data : backup;
    const qint64 extraBytes = std::abs(dataWhole - backupWhole);
    // A last line each file holds cut short, after its whole lines.
    const QByteArray longPiece = longFile.tail.mid(longer.size());
    const QByteArray shortPiece = shortFile.tail.mid(shorter.size());
    // What the shorter file lacks, from the end of its whole lines on.
    const QByteArray owed = longer.right(extraBytes) + longPiece;

    // A cut in the shorter file's last line leaves the start of the line the longer one
    // holds: a power cut while the later file was written.
    bool agree = false;
    const bool shortPieceSeen = !shorter.isEmpty() || shortFile.tail.size() == shortFile.size;
    if (extraBytes <= longer.size() && shortPieceSeen && owed.startsWith(shortPiece)) {
        const QByteArray rest = longer.chopped(extraBytes);
        const qsizetype overlap = std::min(rest.size(), shorter.size());
        const bool wholeLongerSeen = longFile.tail.size() == longFile.size;
        agree = rest.right(overlap) == shorter.right(overlap)
                && (overlap > 0 || (shorter.isEmpty() && shortFile.tail.size() == shortFile.size
                                    && wholeLongerSeen && rest.isEmpty()));
    }
    if (!agree) {
        result.compared.differ = true;
        result.compared.dataSize = data.size;
        result.compared.backupSize = backup.size;
        result.compared.dataPieceEnded = !LogFile::lineEndAfter(data.tail).isEmpty();
        result.compared.backupPieceEnded = !LogFile::lineEndAfter(backup.tail).isEmpty();
        return;
    }
    // A last line the longer file holds cut short is ended there before its next line, as
    // in any file whose last line was cut: nothing a file held is removed. The shorter
    // file takes it as ended too, so that the two stay alike line for line.
    const QByteArray missing = owed.mid(shortPiece.size()) + LogFile::lineEndAfter(longPiece);
    if (missing.isEmpty())
        return;
    LogFile &target = dataLonger ? m_backup : m_data;
    KeptLinesNews &news = dataLonger ? result.backupNews : result.dataNews;
    if (target.appendToLastLine(missing, &news).ok) {
        result.compared.restored = int(missing.count('\n'));
        result.compared.intoBackup = dataLonger;
        result.compared.piece = !longPiece.isEmpty();
        result.compared.completed = shortPiece;
    }
}
