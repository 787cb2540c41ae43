// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"
#include "log/FileAppend.h"
#include "log/LogFile.h"
#include "log/LogFilesLock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// What the first append of a program run found when it compared the ends of the two files.
struct FilesCompared {
    int restored = 0;        // whole lines one file lacked at its end, appended from the other
    bool intoBackup = false; // with restored: the backup file took them, else the data file
    bool piece = false;      // with restored: the last was a cut-off piece, ended in both files
    // With restored: the shorter file's last line was this cut-off start of the first of
    // them, which it took the rest of; empty when it ended with a whole line.
    QByteArray completed;
    bool differ = false; // the ends differ some other way, and no line went from one to the other
    qint64 dataSize = 0; // with differ: the two files' sizes
    qint64 backupSize = 0;
    // With differ: the file's last line was cut short, and is ended before the next line.
    bool dataPieceEnded = false;
    bool backupPieceEnded = false;
    // Set when one of the files could not be read, so no comparison was made: which file,
    // and why. The files are compared at the next Start again.
    QString unreadable;
};

// The outcome of one log operation, file by file.
struct LogWriteResult {
    FileWriteResult data;
    FileWriteResult backup;
    KeptLinesNews dataNews;
    KeptLinesNews backupNews;
    FilesCompared compared;
    // Set when this operation found that another logger took the files while this run's
    // hold on them was gone: who holds them. Until the hold is back, lines are only kept.
    QString takenBy;
    QString lostHow;       // with takenBy: what became of this run's hold, in the operator's words
    bool holdBack = false; // the other logger let go: the kept lines went to the files again

    bool anyWritten() const { return data.ok || backup.ok; }
    bool allWritten() const { return data.ok && backup.ok; }
};

// The data file and the backup file: every operation appends the same lines to the
// data file and then to the backup file, each opened, written and closed on its own.
// A failure of one file never keeps the other from its lines, and a file that fails
// keeps what it missed and takes it first at its next append, so both catch up.
class LogFiles {
public:
    LogFiles(QString dataPath, QString backupPath, int maxKeptLines = LogFile::kMaxKeptLines);

    // "Start,<name>", the header line, and ",," followed by the eight range texts. When
    // neither file takes the block no run starts, so it is not kept either. A comparison
    // of the two files that could not be made is made again here, when neither owes lines.
    LogWriteResult appendStartBlock(const QString &testName, const QStringList &rangeTexts);
    // The start block's lines as appendStartBlock writes them.
    static QByteArray startBlockLines(const QString &testName, const QStringList &rangeTexts);
    // "MM/DD/YYYY,HH:MM" followed by the eight values exactly as the module sent them.
    LogWriteResult appendDataRow(const QString &date, const QString &time,
                                 const std::array<QByteArray, kChannelCount> &values);
    // The row's line as appendDataRow writes it, with its line end.
    static QByteArray dataRowLine(const QString &date, const QString &time,
                                  const std::array<QByteArray, kChannelCount> &values);
    // "Stop,<name>".
    LogWriteResult appendStopLine(const QString &testName);
    // The stop line as appendStopLine writes it, with its line end.
    static QByteArray stopLine(const QString &testName);
    // One more attempt at whatever each file still owes.
    LogWriteResult writeKept();

    // Holds both files for a run, or neither when another logger holds one of them; the
    // hold's problem() then says who. While held, every operation first makes sure the hold
    // is still there.
    bool holdFiles();
    // Lets the files go, once neither owes lines any more: until then the next operation
    // that writes all of them lets go.
    void releaseFiles();
    const LogFilesLock &hold() const { return m_hold; }

    const QString &dataPath() const { return m_data.path(); }
    const QString &backupPath() const { return m_backup.path(); }
    const LogFile &data() const { return m_data; }
    const LogFile &backup() const { return m_backup; }

private:
    LogWriteResult appendToBoth(const QByteArray &lines);
    bool mayWrite(LogWriteResult &result);
    void bringTogether(LogWriteResult &result);
    void letGoUnlessOwed();

    LogFile m_data;
    LogFile m_backup;
    LogFilesLock m_hold;
    bool m_holding = false;
    bool m_holdOwed = false; // let go by the run, but held for lines still owed
    QString m_takenBy; // another logger that took the files from this run
    bool m_compared = false;
    bool m_compareAgain = false; // the last comparison could not read a file
    bool m_unreadableTold = false;
};
