// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "core/RunLog.h"
#include "notice/NoticeText.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace {

using Level = NoticeText::Level;

// Hands a run's lines to a LogWriter and turns what it reports back into messages for the
// operator. Taking hold of the files and writing the start block are waited for, up to a limit:
// the caller keeps the operation's id, and outcome() records the answer that carries it. Rows and
// stop lines are queued without waiting. Their results go through report(), which uses one failing
// flag per file so that a lasting failure is not told again with each row. At the program's end
// flushKeptLines() makes a last attempt and passes on what is still unwritten.
const QString kFix = QStringLiteral("Check the disk, that it has space and that the folder "
                                    "can be written. The lines it misses are kept and written "
                                    "to it, in order, as soon as it can be written again.");

QString lines(qint64 count)
{
    return count == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(count);
}

// "5 s", or "0.5 s" for a wait a test has made short.
QString seconds(std::chrono::milliseconds wait)
{
    return QStringLiteral("%1 s").arg(double(wait.count()) / 1000.0);
}

// Lines as the files would hold them, each on a line of its own after the message.
QString lineByLine(const QByteArray &text)
{
    // Line ends become a bare LF and just one at the end is dropped, so "a\r\nb\r\n" comes out as
    // a newline, "a", a newline and "b". The leading newline sets the first line apart from the
    // message before it.
    QByteArray lines = text;
    lines.replace("\r\n", "\n");
    if (lines.endsWith('\n'))
        lines.chop(1);
    return QLatin1Char('\n') + QString::fromLocal8Bit(lines);
}

// What a look at the file found after an append that may or may not have reached it.
QStringList foundInFile(const KeptLinesNews &news)
{
    // Each entry is a clause without a capital or full stop, because reportFile() joins them with
    // semicolons into one sentence. The list stays empty when the look at the file found nothing
    // to tell.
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

RunLog::RunLog(const LoggerState &state, Notices notices)
    : m_state(state)
    , m_notices(std::move(notices))
{}

RunLog::~RunLog() = default;

// Gives the one writer, making it at first use or when a path in the state differs from the
// writer's own. A call with unchanged paths must return the same object, since the lines kept for
// a failing file live in it.
LogWriter &RunLog::writer()
{
    // The paths are fixed at start-up; the writer lives as long as the program, so that
    // what a file missed is kept from one run to the next.
    if (m_writer && m_writer->dataPath() == m_state.DataFile
        && m_writer->backupPath() == m_state.BackupFile)
        return *m_writer;
    m_writer = std::make_unique<LogWriter>(m_state.DataFile, m_state.BackupFile, m_maxKeptLines);
    // A new writer knows nothing of the waits set earlier, so the slow-disk limit is handed over
    // here; setWaits() does the same for a writer that already exists.
    m_writer->setSlowAfter(m_waits.slowDisk);
    // The writer is also the context object of these connections, so they end with it and a
    // replaced writer can no longer call into this object.
    QObject::connect(m_writer.get(), &LogWriter::done, m_writer.get(),
                     [this](const LogWriter::Outcome &done) { outcome(done); });
    QObject::connect(m_writer.get(), &LogWriter::slow, m_writer.get(), [this] {
        m_notices.tell(
            Level::Warning,
            QStringLiteral("Writing to the log files (%1) has waited more than %2 for the "
                           "disk; the disk is slow: rows are kept in order and written as it "
                           "answers. The scan goes on. If it lasts, check the disk, or the "
                           "network link of the share the files are on.")
                .arg(bothPaths(), seconds(m_waits.slowDisk)));
    });
    QObject::connect(
        m_writer.get(), &LogWriter::givingUp, m_writer.get(), [this](const QByteArray &firstRow) {
            m_notices.tell(
                Level::Error,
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
            // The division is between whole numbers and drops the rest: a wait of 7900 ms is told
            // as 7 s.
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
            m_notices.tell(Level::Notice, message + QLatin1Char('.'));
        });
    return *m_writer;
}

QString RunLog::bothPaths() const
{
    // The arguments go in with a single call, which replaces the markers in one pass, so a path
    // that itself contains "%2" is not filled in.
    return QStringLiteral("data file %1, backup file %2")
        .arg(QDir::toNativeSeparators(m_state.DataFile),
             QDir::toNativeSeparators(m_state.BackupFile));
}

RunLog::StartOutcome RunLog::appendStartBlock(const QString &testName,
                                              const QStringList &rangeTexts)
{
    LogWriter &log = writer();
    // The id is what lets outcome() tell this start from an earlier one that is answered late.
    // m_startTaken is cleared before the wait, so that a yes from the run before cannot count for
    // this one.
    m_awaitedStart = log.appendStartBlock(testName, rangeTexts);
    m_startTaken = false;
    if (log.waitUntilDone(m_waits.start, m_awaitedStart))
        return m_startTaken ? StartOutcome::Taken : StartOutcome::NotTaken;
    // With no id awaited, a late answer to this start can no longer set m_startTaken, and a late
    // failure brings no second message that the run was not started. The block itself stays
    // queued, which is why RunControl adds a stop line after NoAnswer.
    m_awaitedStart = 0;
    tellNoAnswer(QStringLiteral(" The start of the run is kept and written as the disk "
                                "answers, closed by a stop line."));
    return StartOutcome::NoAnswer;
}

void RunLog::appendDataRow(const RowStamp &stamp,
                           const std::array<QByteArray, kChannelCount> &values)
{
    writer().appendDataRow(stamp.dateText(), stamp.timeText(), values);
    // The listener gets the row as soon as it is queued, whether or not a file takes it later; a
    // failed write shows up only in outcome().
    if (m_rowListener)
        m_rowListener(stamp, values);
}

void RunLog::appendStopLine(const QString &testName)
{
    writer().appendStopLine(testName);
}

bool RunLog::waitForFiles(std::chrono::milliseconds timeout)
{
    // Without a writer nothing was ever queued, so the files count as done.
    return !m_writer || m_writer->waitUntilDone(timeout);
}

// Receives the writer's answer to each operation and sorts it by kind. Answers may belong to a
// start or a hold that has been given up by then, so those two cases compare the id before they
// touch what the waiting caller reads.
void RunLog::outcome(const LogWriter::Outcome &done)
{
    const LogWriteResult &result = done.result;
    switch (done.operation) {
    case LogWriter::Operation::StartBlock:
        // One file is enough for a run to start. If just one took the block, report() warns about
        // the other and the run goes on.
        if (result.anyWritten()) {
            if (done.id == m_awaitedStart)
                m_startTaken = true;
            report(result);
        } else if (done.id == m_awaitedStart) {
            // Both flags are set because this message already names both failures. The next result
            // that succeeds clears them again in reportFile().
            m_dataFailing = m_backupFailing = true;
            m_notices.tell(
                Level::Error,
                (QStringLiteral(
                     "The run was not started: neither log file can be written. Data file %1: "
                     "%2. Backup file %3: %4. Check that the disk has space and the folders "
                     "can be written, then ")
                 + NoticeText::startAgain() + QStringLiteral("."))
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
        // Nothing is told yet: flushKeptLines() reads these three once its wait is over and puts
        // them into its closing messages.
        m_lastWriteKept = result;
        m_dataOwed = done.dataOwed;
        m_backupOwed = done.backupOwed;
        break;
    case LogWriter::Operation::HoldFiles:
        // Only the awaited hold may change what holdFiles() returns. A refusal that comes after
        // the wait was given up stays untold, as the operator has already heard that the run did
        // not start, while warnings and notices of a hold that succeeded are still passed on.
        if (done.id == m_awaitedHold) {
            m_held = done.held;
            m_heldElsewhere = !done.held;
        }
        if (!done.held && done.id == m_awaitedHold)
            m_notices.tell(Level::Error, done.holdProblem);
        else if (done.held && !done.holdWarning.isEmpty())
            m_notices.tell(Level::Warning, done.holdWarning);
        if (done.held && !done.holdNotice.isEmpty())
            m_notices.tell(Level::Notice, done.holdNotice);
        break;
    case LogWriter::Operation::ReleaseFiles:
        break;
    }
}

// Returns true only if the hold was granted within the start wait. On a refusal outcome() has
// already told the reason, and on a timeout tellNoAnswer() does, so the caller can simply return.
bool RunLog::holdFiles()
{
    LogWriter &log = writer();
    m_awaitedHold = log.holdFiles();
    // Cleared before the wait, so that the result of an earlier hold is not taken for this one's.
    m_held = m_heldElsewhere = false;
    if (log.waitUntilDone(m_waits.start, m_awaitedHold))
        return m_held;
    // Taken in its turn when the disk answers, then let go again.
    m_awaitedHold = 0;
    // The hold is still queued and may be granted after the caller has gone. The release queued
    // behind it keeps the files from staying held by a run that never began.
    log.releaseFiles();
    tellNoAnswer(QString());
    return false;
}

void RunLog::setWaits(const Waits &waits)
{
    // The start and close waits are read from here at each use, so a change takes effect at once;
    // only the slow-disk limit has a copy in the writer.
    m_waits = waits;
    if (m_writer)
        m_writer->setSlowAfter(waits.slowDisk);
}

void RunLog::releaseFiles()
{
    writer().releaseFiles();
}

// Shared by both waits that can run out before a run starts. The extra sentence follows a full
// stop directly, so it must be empty or begin with a space.
void RunLog::tellNoAnswer(const QString &meanwhile)
{
    writer().markToldSlow();
    m_notices.tell(
        Level::Error,
        (QStringLiteral("The run was not started: the disk holding the log files (%1) did not "
                        "answer within %2.%3 Check the disk, or the network link of the share "
                        "the files are on, then ")
         + NoticeText::startAgain() + QStringLiteral("."))
            .arg(bothPaths(), seconds(m_waits.start), meanwhile));
}

// Gives the files a last chance and returns how many lines were left unwritten, 0 if none. The
// lines themselves go to the exit notice, so that they can be copied into the files by hand.
// Without a writer there is nothing to flush.
int RunLog::flushKeptLines()
{
    if (!m_writer)
        return 0;
    // One deadline covers both waits below, so closing takes no longer than a single close wait.
    // If that is 5 s and the first wait uses 3, the second gets 2. A deadline already past gives
    // 0, never a negative time.
    const auto deadline = std::chrono::steady_clock::now() + m_waits.close;
    auto left = [&deadline] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    bool answered = m_writer->waitUntilDone(left());
    if (answered) {
        // Emptied before the attempt, so that what is read afterwards comes from this writeKept()
        // and not from an earlier one.
        m_lastWriteKept = {};
        m_dataOwed.clear();
        m_backupOwed.clear();
        m_writer->writeKept();
        answered = m_writer->waitUntilDone(left());
    }
    if (!answered) {
        const int waiting = m_writer->waitingLines();
        // The larger of the two counts is taken, since the same line may be kept for both files.
        // With 3 lines waiting, 5 kept for the data file and 2 for the backup, 8 are reported, not
        // 10.
        const int kept = std::max(m_writer->dataKept(), m_writer->backupKept());
        if (waiting + kept == 0)
            return 0;
        QString message = QStringLiteral("the disk did not answer within %1 as the program "
                                         "ended: %2 that waited for it may be missing from the "
                                         "data file %3 and the backup file %4")
                              .arg(seconds(m_waits.close), lines(waiting + kept),
                                   QDir::toNativeSeparators(m_state.DataFile),
                                   QDir::toNativeSeparators(m_state.BackupFile));
        if (kept > 0)
            message += QStringLiteral(" (%1 of them kept after earlier failures, which cannot be "
                                      "read out while the disk holds the writer)")
                           .arg(lines(kept));
        message += waiting == 1 ? QStringLiteral(". This is the line still on its way, as it "
                                                 "would have stood in the files:")
                                : QStringLiteral(". These are the lines still on their way, as "
                                                 "they would have stood in the files:");
        m_notices.atExit(message + lineByLine(m_writer->waitingText()));
        return waiting + kept;
    }
    // Here the count is per file: 4 lines missing from both files add up to 8, and each file gets
    // a message of its own with the lines it lacks.
    int unwritten = 0;
    auto tell = [this, &unwritten](int kept, const QString &path, const QString &which,
                                   const FileWriteResult &write, const QByteArray &owed) {
        if (kept == 0)
            return;
        // The run's start lines a file owes again come before its kept lines, and count.
        const int owedLines = owed.isEmpty() ? kept : int(owed.count('\n'));
        unwritten += owedLines;
        m_notices.atExit(
            QStringLiteral("%1 could not be written to the %2 file %3: %4. They are not in "
                           "that file; here they are, as they would have stood in it:")
                .arg(lines(owedLines), which, QDir::toNativeSeparators(path), write.error)
            + lineByLine(owed));
    };
    tell(m_writer->dataKept(), m_state.DataFile, QStringLiteral("data"), m_lastWriteKept.data,
         m_dataOwed);
    tell(m_writer->backupKept(), m_state.BackupFile, QStringLiteral("backup"),
         m_lastWriteKept.backup, m_backupOwed);
    return unwritten;
}

// Turns one write's result into messages, from the most general to the most particular. The cases
// that concern both files at once come first, and two of them return early because the messages
// per file would contradict or repeat them.
void RunLog::report(const LogWriteResult &result)
{
    const QString data = QDir::toNativeSeparators(m_state.DataFile);
    const QString backup = QDir::toNativeSeparators(m_state.BackupFile);
    // The comparison concerns how the last run left the files, so it is told before anything about
    // the present write.
    reportCompared(result.compared);
    if (!result.takenBy.isEmpty()) {
        // Nothing of this run goes into the files for now, so both count as failing. That also
        // keeps a warning per file from following with the next row.
        m_dataFailing = m_backupFailing = true;
        m_notices.tell(
            Level::Error,
            QStringLiteral("This run lost its hold on the log files (%1), and another logger, "
                           "%2, now runs on the data file %3 and the backup file %4; this logger "
                           "is process %5 on this computer. This logger writes nothing into the "
                           "other logger's run: its lines are kept in memory and written after "
                           "a new start block of its own once the other logger lets go of the "
                           "files. Stop the run in one of the two loggers.")
                .arg(result.lostHow, result.takenBy, data, backup)
                .arg(QCoreApplication::applicationPid()));
        return;
    }
    // Told only when both files have taken the lines. If just one did, the messages per file below
    // cover it, each with its own count.
    if (result.holdBack && result.allWritten()) {
        m_dataFailing = m_backupFailing = false;
        m_notices.tell(
            Level::Notice,
            QStringLiteral("The other logger let go of the log files: this run's start lines, "
                           "again, and the %1 kept meanwhile were written to the data file %2 "
                           "and the backup file %3, after the other logger's run.")
                .arg(lines(result.dataNews.writtenLate), data, backup));
        return;
    }
    // Told when at least one of the files was still in order before, so also when the second fails
    // after the first. Setting both flags first keeps reportFile() from adding that every line
    // still goes to the other file, which would be untrue now.
    if (!result.data.ok && !result.backup.ok && (!m_dataFailing || !m_backupFailing)) {
        m_dataFailing = m_backupFailing = true;
        m_notices.tell(Level::Error,
                       QStringLiteral("Cannot write to either log file. Data file %1: %2. "
                                      "Backup file %3: %4. The scan goes on; its "
                                      "lines are kept in memory and written to each file, "
                                      "in order, as soon as it can be written again. "
                                      "Check that the disk has space and the folders can "
                                      "be written.")
                           .arg(data, result.data.error, backup, result.backup.error));
    }
    // Each call gets its own file's flag by reference and the other file's name and path, which
    // the messages point to as the place where missing lines may be found.
    reportFile(QStringLiteral("data"), data, result.data, result.dataNews, QStringLiteral("backup"),
               backup, m_dataFailing);
    reportFile(QStringLiteral("backup"), backup, result.backup, result.backupNews,
               QStringLiteral("data"), data, m_backupFailing);
}

// Tells what changed for one file. The flag still holds the state before this write when the
// method begins, and it is brought up to date at the end.
void RunLog::reportFile(const QString &which, const QString &path, const FileWriteResult &write,
                        const KeptLinesNews &news, const QString &otherWhich,
                        const QString &otherPath, bool &failing)
{
    if (!write.ok && !failing) {
        m_notices.tell(Level::Warning,
                       QStringLiteral("Cannot write to the %1 file %2: %3. Every line "
                                      "still goes to the %4 file %5. %6")
                           .arg(which, path, write.error, otherWhich, otherPath, kFix));
    }
    // The writer's news carries a first given-up row when the limit is passed, and its text lets
    // the operator find where the gap in the file begins.
    if (!news.firstGivenUp.isEmpty()) {
        m_notices.tell(
            Level::Error,
            QStringLiteral("The %1 file %2 has missed more lines than are kept for it (%3). "
                           "From now on, for each new line the oldest kept line is given up, "
                           "beginning with \"%4\"; the %5 file %6 holds them if it can be "
                           "written. %7")
                .arg(which, path, lines(m_maxKeptLines), QString::fromLatin1(news.firstGivenUp),
                     otherWhich, otherPath,
                     QStringLiteral("Free space or fix the folder so that the rest is kept.")));
    }
    // What was found in the file and what was written late are gathered into one notice. With 3
    // late lines and 2 given up, its last part reads "the 3 lines it missed were written to it
    // late, in order; 2 lines before them had been given up".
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
        m_notices.tell(Level::Notice, QStringLiteral("The %1 file %2 can be written again: %3.")
                                          .arg(which, path, told.join(QStringLiteral("; "))));
    }
    // A file that shrank but is still the same file is told apart from one that is gone or was
    // replaced, further down. A cut from 5000 to 0 bytes is called emptied, one from 5000 to 1200
    // cut short.
    if (write.ok && news.fileCut) {
        const QString what =
            news.cutTo == 0
                ? QStringLiteral("was emptied in place during the run (it had held %1 bytes)")
                      .arg(news.cutFrom)
                : QStringLiteral("was cut short in place during the run, from %1 to %2 bytes")
                      .arg(news.cutFrom)
                      .arg(news.cutTo);
        // Stays empty when the cut left no piece of a row, and the message then runs on without a
        // gap, as each variant brings its own leading space.
        QString piece;
        if (news.cutPieceRemoved)
            piece = QStringLiteral(" The piece of a row that the cut left at its end was "
                                   "removed.");
        else if (news.cutPieceEnded)
            piece = QStringLiteral(" The piece of a row that the cut left at its end could not "
                                   "be removed (%1) and was ended as a line of its own.")
                        .arg(news.cutPieceError);
        m_notices.tell(
            Level::Warning,
            QStringLiteral("The %1 file %2 %3, by another program: the run's start lines went "
                           "into it again before its next line.%4 The lines cut away are only "
                           "in the %5 file %6, if it was not touched. Find what cut the file, "
                           "and keep it from writing there.")
                .arg(which, path, what, piece, otherWhich, otherPath));
    }
    if (write.ok && (news.fileGone || news.fileReplaced)) {
        m_notices.tell(
            Level::Warning,
            QStringLiteral("The %1 file %2 %3 during the run, and was made again: the run's "
                           "start lines went into the new file before its next line. The "
                           "lines before them are only in the %4 file %5, if it was not touched.")
                .arg(which, path,
                     news.fileGone ? QStringLiteral("was gone")
                                   : QStringLiteral("was replaced by another file"),
                     otherWhich, otherPath));
    }
    // This must stay the last step: set any earlier, it would hide a new failure from the check at
    // the top. Clearing it on success lets the next failure be told again.
    failing = !write.ok;
}

// Tells what the comparison of the two files' ends found. The three parts are independent checks,
// and a result with nothing restored, nothing unreadable and no difference gives no message.
void RunLog::reportCompared(const FilesCompared &compared)
{
    const QString data = QDir::toNativeSeparators(m_state.DataFile);
    const QString backup = QDir::toNativeSeparators(m_state.BackupFile);
    if (compared.restored > 0) {
        // Lines are restored in one direction only, from the file that has them into the one that
        // lacks them; intoBackup names the receiver, and the texts below use these four names for
        // either direction.
        const QString from = compared.intoBackup ? QStringLiteral("data") : QStringLiteral("backup");
        const QString fromPath = compared.intoBackup ? data : backup;
        const QString into = compared.intoBackup ? QStringLiteral("backup") : QStringLiteral("data");
        const QString intoPath = compared.intoBackup ? backup : data;
        QString text;
        // A line that was half written and then completed counts as one of the restored lines.
        // With 3 restored, the message names that line and "the 2 lines after it"; with 1, the
        // part about further lines is left out and the verb is "was".
        if (!compared.completed.isEmpty()) {
            const int after = compared.restored - 1;
            // If the piece ends in CR, the line was whole but for its LF. The CR is taken off so
            // that it does not get into the quoted text, and the message says which of the two
            // cases it was.
            const QByteArray start = compared.completed.endsWith('\r')
                                         ? compared.completed.chopped(1)
                                         : compared.completed;
            text = QStringLiteral("The last run ended while it wrote a line to the %1 file %2: "
                                  "that file holds %3, which the %4 file %5 holds whole. The "
                                  "rest of the line%6 %7 appended to the %1 file. Both files "
                                  "now end alike.")
                       .arg(into, intoPath,
                            compared.completed.endsWith('\r')
                                ? QStringLiteral("the line \"%1\" without the LF that ends it")
                                      .arg(QString::fromLocal8Bit(start))
                                : QStringLiteral("only the start of the line, \"%1\"")
                                      .arg(QString::fromLocal8Bit(start)),
                            from, fromPath,
                            after > 0 ? QStringLiteral(", and the %1 after it that only the %2 "
                                                       "file held,")
                                            .arg(lines(after), from)
                                      : QString(),
                            after > 0 ? QStringLiteral("were") : QStringLiteral("was"));
        } else {
            text = QStringLiteral("The last run ended between the two log files' writes: %1 that "
                                  "only the %2 file %3 held %4 restored into the %5 file %6. "
                                  "Both files now end alike.")
                       .arg(lines(compared.restored), from, fromPath,
                            compared.restored == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                            into, intoPath);
        }
        m_notices.tell(Level::Notice,
                      text
                          + (compared.piece
                                 ? QStringLiteral(" The last of them is the cut-off piece of a "
                                                  "row that the ended run left; it stands in "
                                                  "both files as a line of its own, so that "
                                                  "they stay alike.")
                                 : QString()));
    }
    if (!compared.unreadable.isEmpty()) {
        m_notices.tell(
            Level::Warning,
            QStringLiteral("The ends of the data file %1 and the backup file %2 could not be "
                           "compared before this program's first lines went into them, for "
                           "%3. If the last run ended between the two files' writes, the lines "
                           "one file lacks are still missing there. Logging goes on; the files "
                           "are compared again at the next Start. Check the disk.")
                .arg(data, backup, compared.unreadable));
    }
    // The sizes help the operator see which file is longer. The sentence about a cut last line is
    // added only if a piece was ended, and names the data file, the backup file or each file
    // accordingly.
    if (compared.differ) {
        m_notices.tell(
            Level::Warning,
            QStringLiteral("The data file %1 (%2 bytes) and the backup file %3 (%4 bytes) do "
                           "not end alike, in a way this logger cannot repair, so no line was "
                           "copied from one to the other.%5 Compare the last lines of the two "
                           "files and copy what one lacks from the other. Logging goes on, with "
                           "the same lines appended to both.")
                .arg(data)
                .arg(compared.dataSize)
                .arg(backup)
                .arg(compared.backupSize)
                .arg(compared.dataPieceEnded || compared.backupPieceEnded
                         ? QStringLiteral(" The last line of %1, cut short, was ended as a line "
                                          "of its own before the new lines.")
                               .arg(compared.dataPieceEnded && compared.backupPieceEnded
                                        ? QStringLiteral("each file")
                                        : (compared.dataPieceEnded
                                               ? QStringLiteral("the data file")
                                               : QStringLiteral("the backup file")))
                         : QString()));
    }
}
