// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/RunLog.h"

#include "core/WindowOperations.h"

#include <QDir>

#include <cstdio>

namespace {

const QString kFix = QStringLiteral("Check that the disk has space and the folder can be "
                                    "written. The lines it misses are kept and written to it, "
                                    "in order, as soon as it can be written again.");

QString lines(qint64 count)
{
    return count == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(count);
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
    if (write.ok && news.writtenLate > 0) {
        QString late =
            QStringLiteral("the %1 it missed %2 written to it late, in order")
                .arg(lines(news.writtenLate),
                     news.writtenLate == 1 ? QStringLiteral("was") : QStringLiteral("were"));
        if (news.givenUp > 0)
            late += QStringLiteral("; %1 before them had been given up").arg(lines(news.givenUp));
        m_window.showProblem(
            QStringLiteral("The %1 file %2 can be written again: %3.").arg(which, path, late));
    }
    failing = !write.ok;
}
