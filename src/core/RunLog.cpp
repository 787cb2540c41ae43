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

RunLog::~RunLog() = default;

LogWriter &RunLog::writer()
{
    // The paths are fixed at start-up; the writer lives as long as the program, so that
    // what a file missed is kept from one run to the next.
    if (m_writer && m_writer->dataPath() == m_state.DataFile
        && m_writer->backupPath() == m_state.BackupFile)
        return *m_writer;
    m_writer = std::make_unique<LogWriter>(m_state.DataFile, m_state.BackupFile, m_maxKeptLines);
    QObject::connect(m_writer.get(), &LogWriter::done, m_writer.get(),
                     [this](const LogWriter::Outcome &done) { outcome(done); });
    QObject::connect(m_writer.get(), &LogWriter::slow, m_writer.get(), [this] {
        m_window.showProblem(
            QStringLiteral("Writing to the log files (%1) has waited more than %2 s for the "
                           "disk; the disk is slow: rows are kept in order and written as it "
                           "answers. The scan goes on. If it lasts, check the disk, or the "
                           "network link of the share the files are on.")
                .arg(bothPaths())
                .arg(LogWriter::kSlowAfter.count() / 1000));
    });
    QObject::connect(
        m_writer.get(), &LogWriter::givingUp, m_writer.get(), [this](const QByteArray &firstRow) {
            m_window.showProblem(
                QStringLiteral("The disk holding the log files (%1) has not answered for so "
                               "long that more lines wait for it than are kept (%2). From now "
                               "on, for each new row the oldest waiting row is given up, "
                               "beginning with \"%3\". Check the disk, or the network link of "
                               "the share the files are on.")
                    .arg(bothPaths(), lines(m_maxKeptLines), QString::fromLatin1(firstRow)));
        });
    QObject::connect(
        m_writer.get(), &LogWriter::caughtUp, m_writer.get(),
        [this](std::chrono::milliseconds waited, int givenUp) {
            QString message = QStringLiteral("The disk holding the log files answers again, "
                                             "after %1 s: the rows that waited for it have been "
                                             "written, in order")
                                  .arg(waited.count() / 1000);
            if (givenUp > 0)
                message +=
                    QStringLiteral(", but for %1 while it did not answer")
                        .arg(givenUp == 1
                                 ? QStringLiteral("1 row that was given up")
                                 : QStringLiteral("%1 rows that were given up").arg(givenUp));
            m_window.showProblem(message + QLatin1Char('.'));
        });
    return *m_writer;
}

QString RunLog::bothPaths() const
{
    return QStringLiteral("data file %1, backup file %2")
        .arg(QDir::toNativeSeparators(m_state.DataFile),
             QDir::toNativeSeparators(m_state.BackupFile));
}

RunLog::StartOutcome RunLog::appendStartBlock(const QString &testName,
                                              const QStringList &rangeTexts)
{
    LogWriter &log = writer();
    m_awaitedStart = log.appendStartBlock(testName, rangeTexts);
    m_startTaken = false;
    if (log.waitUntilDone(kStartWait, m_awaitedStart))
        return m_startTaken ? StartOutcome::Taken : StartOutcome::NotTaken;
    m_awaitedStart = 0;
    log.markToldSlow();
    m_window.showProblem(
        QStringLiteral("The run was not started: the disk holding the log files (%1) did not "
                       "answer within %2 s. The start of the run is kept and written as the "
                       "disk answers, closed by a stop line. Check the disk, or the network "
                       "link of the share the files are on, then press Start again.")
            .arg(bothPaths())
            .arg(kStartWait.count() / 1000));
    return StartOutcome::NoAnswer;
}

void RunLog::appendDataRow(const QString &date, const QString &time,
                           const std::array<QByteArray, kChannelCount> &values)
{
    writer().appendDataRow(date, time, values);
}

void RunLog::appendStopLine(const QString &testName, std::function<void()> written)
{
    const quint64 id = writer().appendStopLine(testName);
    if (written)
        m_whenWritten.emplace(id, std::move(written));
}

bool RunLog::waitForFiles(std::chrono::milliseconds timeout)
{
    return !m_writer || m_writer->waitUntilDone(timeout);
}

void RunLog::outcome(const LogWriter::Outcome &done)
{
    const LogWriteResult &result = done.result;
    switch (done.operation) {
    case LogWriter::Operation::StartBlock:
        if (result.anyWritten()) {
            if (done.id == m_awaitedStart)
                m_startTaken = true;
            report(result);
        } else if (done.id == m_awaitedStart) {
            m_dataFailing = m_backupFailing = true;
            m_window.showProblem(
                QStringLiteral(
                    "The run was not started: neither log file can be written. Data file %1: "
                    "%2. Backup file %3: %4. Check that the disk has space and the folders "
                    "can be written, then press Start again.")
                    .arg(QDir::toNativeSeparators(m_state.DataFile), result.data.error,
                         QDir::toNativeSeparators(m_state.BackupFile), result.backup.error));
        } else {
            // A start that was no longer awaited: its run was already told it did not start.
            m_dataFailing = m_backupFailing = true;
        }
        break;
    case LogWriter::Operation::DataRow:
    case LogWriter::Operation::StopLine:
        report(result);
        break;
    case LogWriter::Operation::WriteKept:
        m_lastWriteKept = result;
        break;
    }
    const auto written = m_whenWritten.find(done.id);
    if (written != m_whenWritten.end()) {
        const std::function<void()> then = std::move(written->second);
        m_whenWritten.erase(written);
        then();
    }
}

int RunLog::flushKeptLines()
{
    if (!m_writer)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    auto left = [&deadline] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    bool answered = m_writer->waitUntilDone(left());
    if (answered) {
        m_lastWriteKept = {};
        m_writer->writeKept();
        answered = m_writer->waitUntilDone(left());
    }
    if (!answered) {
        const int waiting = m_writer->waitingLines();
        const int unwritten = waiting + std::max(m_writer->dataKept(), m_writer->backupKept());
        if (unwritten == 0)
            return 0;
        std::fprintf(stderr,
                     "tc8018: the disk did not answer within %d s as the program ended: %s "
                     "that waited for it may be missing from the data file %s and the "
                     "backup file %s.\n",
                     int(kCloseWait.count() / 1000), qPrintable(lines(unwritten)),
                     qPrintable(QDir::toNativeSeparators(m_state.DataFile)),
                     qPrintable(QDir::toNativeSeparators(m_state.BackupFile)));
        return unwritten;
    }
    int unwritten = 0;
    auto tell = [&unwritten](int kept, const QString &path, const QString &which,
                             const FileWriteResult &write) {
        if (kept == 0)
            return;
        unwritten += kept;
        std::fprintf(stderr,
                     "tc8018: %s could not be written to the %s file %s: %s. They are "
                     "not in that file.\n",
                     qPrintable(lines(kept)), qPrintable(which),
                     qPrintable(QDir::toNativeSeparators(path)), qPrintable(write.error));
    };
    tell(m_writer->dataKept(), m_state.DataFile, QStringLiteral("data"), m_lastWriteKept.data);
    tell(m_writer->backupKept(), m_state.BackupFile, QStringLiteral("backup"),
         m_lastWriteKept.backup);
    return unwritten;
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
