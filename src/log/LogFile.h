// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "log/FileAppend.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What an append to one file has to tell beyond its success.
struct KeptLinesNews {
    int writtenLate = 0;     // kept lines this append wrote first: the file has caught up
    qint64 givenUp = 0;      // with writtenLate: lines given up while the file failed
    QByteArray firstGivenUp; // set when this append reached the bound: the oldest line given up
    // Found by looking at the file after an append whose outcome was uncertain:
    int foundInFile = 0;  // kept lines that were whole in the file after all, not written again
    QByteArray lastFound; // the last of them
    bool pieceRemoved = false; // a cut-off piece of a line at the file's end was cut away
    bool pieceEnded = false;   // ... could not be cut away, and was ended as a line of its own
    // The file was gone (or another file stood at its path) since the last append, and the
    // run's start lines went into the new file before its next line.
    bool fileGone = false;
    bool fileReplaced = false;
    // The file was cut short or emptied in place (the same file, smaller) since the last
    // append: from cutFrom to cutTo bytes; the run's start lines went in again before its
    // next line. A piece of a row that the cut left at its end was cut away, or, when that
    // failed, ended as a line of its own (cutPieceEnded, with the reason).
    bool fileCut = false;
    qint64 cutFrom = 0;
    qint64 cutTo = 0;
    bool cutPieceRemoved = false;
    bool cutPieceEnded = false;
    QString cutPieceError;
};

// One log file that catches up: the lines it could not take are kept, in order, and
// written before the next line, all as one append, so each line lands whole and once.
// The file is looked at, never assumed: before its first append in this program run a
// last line cut short is ended first; after an append whose outcome is uncertain, what
// the file holds decides which kept lines are still owed; and a file that is gone or
// replaced during a run gets the run's start lines again before its next line.
class LogFile {
public:
    // A week of rows with scans back to back (8 x 1060 ms + 1 ms), and some to spare.
    static constexpr int kMaxKeptLines = 75000;

    explicit LogFile(QString path, int maxKeptLines = kMaxKeptLines);

    // Appends whole lines, each ending in CR LF, after whatever this file still owes.
    // When that fails the lines are kept for the next append.
    FileWriteResult append(const QByteArray &lines, KeptLinesNews *news = nullptr);
    // The same for bytes that complete the file's last line, cut short: that line is not
    // ended first. Only before the first append of a program run.
    FileWriteResult appendToLastLine(const QByteArray &rest, KeptLinesNews *news = nullptr);
    // Keeps lines for a later append without trying to write them now.
    void keep(const QByteArray &lines, KeptLinesNews *news = nullptr);
    // Takes back lines the last append kept, when they must not be written after all.
    void forget(const QByteArray &lines);
    // One more attempt at the kept lines alone.
    FileWriteResult writeKept(KeptLinesNews *news = nullptr);

    // The next lines start a run: they are what a file made again during the run begins with.
    void startBlock(const QByteArray &startLines);
    // The next lines end the run.
    void endBlock();
    // Another logger wrote into the file during the run: the run's start lines go again
    // before its next line, so that no line of the run stands outside its block.
    void restartBlock();

    // What to write after `tail`, the end of a file, so that the next line starts a line of
    // its own: nothing after CR LF or in an empty file, LF after a line cut between its CR
    // and its LF, else CR LF.
    static QByteArray lineEndAfter(const QByteArray &tail);

    const QString &path() const { return m_path; }
    int keptLines() const { return m_keptCount; }
    // Whether the file still owes lines: kept ones, or a run's start lines again.
    bool owesLines() const;
    // The lines this file still owes, as they would stand in it.
    QByteArray owedLines() const;
    qint64 keptBytes() const { return m_kept.size(); }

private:
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
    };
    // An append that failed and could not be cut back: where it began and what it wrote
    // before the kept lines.
    struct Unsettled {
        Identity file; // the file it went to, with its size before it
        QByteArray tried;
        qint64 leadBytes = 0; // how much of `tried` was the lead
    };

    FileWriteResult write(KeptLinesNews *news, int newLines);
    FileWriteResult appendKept(KeptLinesNews *news, int newLines, const KeptLinesNews &found,
                               const FileLook &now);
    FileLook look(qint64 tailBytes) const;
    void settle(const FileLook &look, KeptLinesNews &news);
    void endLastLine(const QByteArray &tail);
    FileWriteResult cutShort(FileLook &now);
    void giveUpOldest(KeptLinesNews *news);

    QString m_path;
    int m_maxKeptLines;
    // Owed before the kept lines: the end of a line cut short, a file's start lines again.
    QByteArray m_lead;
    QByteArray m_kept; // every kept line, oldest first, each with its CR LF
    int m_keptCount = 0;
    qint64 m_givenUp = 0;
    bool m_tailChecked = false;
    std::optional<Identity> m_known; // the file as this program's last append left it
    std::optional<Unsettled> m_unsettled;
    QByteArray m_block;       // the start lines of the run in progress
    bool m_blockOwed = false; // they are among the kept lines, not yet in the file
    bool m_blockEnds = false; // the stop line is among the kept lines
    enum class Remade { No, Gone, Replaced, Cut } m_remade = Remade::No; // news not yet told
    KeptLinesNews m_cut; // what was found of a cut, until it is told
};
