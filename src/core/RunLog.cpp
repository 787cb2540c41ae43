// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/RunLog.h"

#include "core/WindowOperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

namespace {

const QString kFix = QStringLiteral("Check the disk, that it has space and that the folder "
                                    "can be written. The lines it misses are kept and written "
                                    "to it, in order, as soon as it can be written again.");

QString lines(qint64 count)
{
    return count == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(count);
}

// What a look at the file found after an append that may or may not have reached it.
QStringList foundInFile(const KeptLinesNews &news)
{
    QStringList found;
    if (news.foundInFile == 1) {
        found << QStringLiteral("the line \"%1\", whose write had been reported as failed, was "
                                "in the file after all and was not written again")
                     .arg(QString::fromLocal8Bit(news.lastFound));
    } else if (news.foundInFile > 1) {
        found << QStringLiteral("%1 lines whose write had been reported as failed were in the "
                                "file after all, up to \"%2\", and were not written again")
                     .arg(news.foundInFile)
                     .arg(QString::fromLocal8Bit(news.lastFound));
    }
    if (news.pieceRemoved)
        found << QStringLiteral("a cut-off piece of a line at its end was removed");
    if (news.pieceEnded)
        found << QStringLiteral("a cut-off piece of a line at its end could not be removed and was "
                                "ended as a line of its own");
    return found;
}

} // namespace

RunLog::RunLog(const LoggerState &state, WindowOperations &window)
    : m_state(state)
    , m_window(window)
{}

LogFiles &RunLog::logFiles()
{
    // The paths are fixed at start-up; the files live as long as the program, so that
    // what a file missed is kept from one run to the next.
    if (!m_files || m_files->dataPath() != m_state.DataFile
        || m_files->backupPath() != m_state.BackupFile)
        m_files.emplace(m_state.DataFile, m_state.BackupFile, m_maxKeptLines);
    return *m_files;
}

LogWriteResult RunLog::appendStartBlock(const QString &testName, const QStringList &rangeTexts)
{
    const LogWriteResult result = logFiles().appendStartBlock(testName, rangeTexts);
    if (result.anyWritten()) {
        report(result);
        return result;
    }
    m_dataFailing = m_backupFailing = true;
    m_window.showProblem(
        QStringLiteral("The run was not started: neither log file can be written. Data file %1: "
                       "%2. Backup file %3: %4. Check that the disk has space and the folders "
                       "can be written, then press Start again.")
            .arg(QDir::toNativeSeparators(m_state.DataFile), result.data.error,
                 QDir::toNativeSeparators(m_state.BackupFile), result.backup.error));
    return result;
}

LogWriteResult RunLog::appendDataRow(const QString &date, const QString &time,
                                     const std::array<QByteArray, kChannelCount> &values)
{
    const LogWriteResult result = logFiles().appendDataRow(date, time, values);
    report(result);
    return result;
}

LogWriteResult RunLog::appendStopLine(const QString &testName)
{
    const LogWriteResult result = logFiles().appendStopLine(testName);
    report(result);
    return result;
}

bool RunLog::holdFiles()
{
    LogFiles &files = logFiles();
    if (!files.holdFiles()) {
        m_window.showProblem(files.hold().problem());
        return false;
    }
    if (!files.hold().warning().isEmpty())
        m_window.showProblem(files.hold().warning());
    return true;
}

void RunLog::releaseFiles()
{
    logFiles().releaseFiles();
}

int RunLog::flushKeptLines()
{
    if (!m_files)
        return 0;
    const LogWriteResult result = m_files->writeKept();
    int left = 0;
    auto tell = [&left](const LogFile &file, const QString &which, const FileWriteResult &write) {
        if (file.keptLines() == 0)
            return;
        left += file.keptLines();
        std::fprintf(stderr,
                     "tc8018: %s could not be written to the %s file %s: %s. They are "
                     "not in that file.\n",
                     qPrintable(lines(file.keptLines())), qPrintable(which),
                     qPrintable(QDir::toNativeSeparators(file.path())), qPrintable(write.error));
    };
    tell(m_files->data(), QStringLiteral("data"), result.data);
    tell(m_files->backup(), QStringLiteral("backup"), result.backup);
    return left;
}

void RunLog::report(const LogWriteResult &result)
{
    const QString data = QDir::toNativeSeparators(m_state.DataFile);
    const QString backup = QDir::toNativeSeparators(m_state.BackupFile);
    reportCompared(result.compared);
    if (!result.takenBy.isEmpty()) {
        m_dataFailing = m_backupFailing = true;
        m_window.showProblem(
            QStringLiteral("The lock files that hold the log files for this run were removed "
                           "(with their folder), and another logger, %1, now runs on the data "
                           "file %2 and the backup file %3; this logger is process %4 on this "
                           "computer. This logger writes nothing into the other logger's run: "
                           "its lines are kept in memory and written after its own start lines "
                           "once the other logger lets go of the files. Stop the run in one of "
                           "the two loggers.")
                .arg(result.takenBy, data, backup)
                .arg(QCoreApplication::applicationPid()));
        return;
    }
    if (result.holdBack && result.allWritten()) {
        m_dataFailing = m_backupFailing = false;
        m_window.showProblem(
            QStringLiteral("The other logger let go of the log files: this run's start lines "
                           "and the %1 kept meanwhile were written to the data file %2 and the "
                           "backup file %3, after the other logger's run.")
                .arg(lines(result.dataNews.writtenLate), data, backup));
        return;
    }
    if (!result.data.ok && !result.backup.ok && (!m_dataFailing || !m_backupFailing)) {
        m_dataFailing = m_backupFailing = true;
        m_window.showProblem(QStringLiteral("Cannot write to either log file. Data file %1: %2. "
                                            "Backup file %3: %4. The scan goes on; its "
                                            "lines are kept in memory and written to each file, "
                                            "in order, as soon as it can be written again. "
                                            "Check that the disk has space and the folders can "
                                            "be written.")
                                 .arg(data, result.data.error, backup, result.backup.error));
    }
    reportFile(QStringLiteral("data"), data, result.data, result.dataNews, QStringLiteral("backup"),
               backup, m_dataFailing);
    reportFile(QStringLiteral("backup"), backup, result.backup, result.backupNews,
               QStringLiteral("data"), data, m_backupFailing);
}

void RunLog::reportFile(const QString &which, const QString &path, const FileWriteResult &write,
                        const KeptLinesNews &news, const QString &otherWhich,
                        const QString &otherPath, bool &failing)
{
    if (!write.ok && !failing) {
        m_window.showProblem(QStringLiteral("Cannot write to the %1 file %2: %3. Every line "
                                            "still goes to the %4 file %5. %6")
                                 .arg(which, path, write.error, otherWhich, otherPath, kFix));
    }
    if (!news.firstGivenUp.isEmpty()) {
        m_window.showProblem(
            QStringLiteral("The %1 file %2 has missed more lines than are kept for it (%3). "
                           "From now on, for each new line the oldest kept line is given up, "
                           "beginning with \"%4\"; the %5 file %6 holds them if it can be "
                           "written. %7")
                .arg(which, path, lines(m_maxKeptLines), QString::fromLatin1(news.firstGivenUp),
                     otherWhich, otherPath,
                     QStringLiteral("Free space or fix the folder so that the rest is kept.")));
    }
    QStringList told = write.ok ? foundInFile(news) : QStringList();
    if (write.ok && news.writtenLate > 0) {
        QString late =
            QStringLiteral("the %1 it missed %2 written to it late, in order")
                .arg(lines(news.writtenLate),
                     news.writtenLate == 1 ? QStringLiteral("was") : QStringLiteral("were"));
        if (news.givenUp > 0)
            late += QStringLiteral("; %1 before them had been given up").arg(lines(news.givenUp));
        told << late;
    }
    if (!told.isEmpty()) {
        m_window.showProblem(QStringLiteral("The %1 file %2 can be written again: %3.")
                                 .arg(which, path, told.join(QStringLiteral("; "))));
    }
    if (write.ok && (news.fileGone || news.fileReplaced)) {
        m_window.showProblem(
            QStringLiteral("The %1 file %2 %3 during the run, and was made again: the run's "
                           "start lines went into the new file before its next line. The "
                           "lines before them are only in the %4 file %5, if it was not touched.")
                .arg(which, path,
                     news.fileGone ? QStringLiteral("was gone")
                                   : QStringLiteral("was replaced by another file"),
                     otherWhich, otherPath));
    }
    failing = !write.ok;
}

void RunLog::reportCompared(const FilesCompared &compared)
{
    const QString data = QDir::toNativeSeparators(m_state.DataFile);
    const QString backup = QDir::toNativeSeparators(m_state.BackupFile);
    if (compared.restored > 0) {
        m_window.showProblem(
            QStringLiteral("The last run ended between the two log files' writes: %1 that "
                           "only the %2 file %3 held %4 restored into the %5 file %6. Both files "
                           "now end alike.")
                .arg(lines(compared.restored), compared.intoBackup ? "data" : "backup",
                     compared.intoBackup ? data : backup,
                     compared.restored == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                     compared.intoBackup ? "backup" : "data", compared.intoBackup ? backup : data));
    }
    if (compared.differ) {
        m_window.showProblem(
            QStringLiteral("The data file %1 (%2 bytes) and the backup file %3 (%4 bytes) do "
                           "not end alike, in a way this logger cannot repair, so neither was "
                           "changed. Compare the last lines of the two files and copy what one "
                           "lacks from the other. Logging goes on, with the same lines appended "
                           "to both.")
                .arg(data)
                .arg(compared.dataSize)
                .arg(backup)
                .arg(compared.backupSize));
    }
}
