// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "log/LogFiles.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// The two log files on a thread of their own, so that a disk that takes seconds to answer
// never holds up the event loop. Operations are handed over in one queue and done in the
// order they were handed over, each by the same LogFiles as before (data file, then
// backup file, synced); each one's outcome comes back to the event loop in that order.
// While the disk hangs the queue grows, up to as many lines as a file may keep; past
// that, each new row gives up the oldest row still waiting.
class LogWriter final : public QObject {
    Q_OBJECT
public:
    enum class Operation { HoldFiles, StartBlock, DataRow, StopLine, WriteKept, ReleaseFiles };

    // What an operation did, and what each file still keeps after it.
    struct Outcome {
        quint64 id = 0;
        Operation operation = Operation::WriteKept;
        LogWriteResult result;
        int dataKept = 0;
        int backupKept = 0;
        // HoldFiles: whether the files are held, and what the hold has to tell.
        bool held = false;
        QString holdProblem;
        QString holdWarning;
        QString holdNotice;
        // WriteKept: the lines each file still owes after it, as they would stand there.
        QByteArray dataOwed;
        QByteArray backupOwed;
    };

    // How long an operation may wait for the disk before the writer says it is slow,
    // unless setSlowAfter() says otherwise.
    static constexpr std::chrono::milliseconds kSlowAfter{5000};

    LogWriter(QString dataPath, QString backupPath, int maxKeptLines = LogFile::kMaxKeptLines);
    // Waits for no disk: an operation stuck in it is left to its thread, which ends when
    // the disk answers or with the program.
    ~LogWriter() override;
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    // Each hands the operation over and returns its id at once. A stop line is written only
    // after a start block that a file took, so a run that never started leaves none.
    quint64 appendStartBlock(const QString &testName, const QStringList &rangeTexts);
    quint64 appendDataRow(const QString &date, const QString &time,
                          const std::array<QByteArray, kChannelCount> &values);
    quint64 appendStopLine(const QString &testName);
    quint64 writeKept();
    // Holds the files for a run, and lets them go, in their turn among the lines.
    quint64 holdFiles();
    quint64 releaseFiles();

    // Waits, at most `timeout`, until every operation handed over up to `id` (all of them
    // when 0) is done, and delivers their outcomes before it returns. False when the
    // disk has not answered in time; the operations then stay queued.
    bool waitUntilDone(std::chrono::milliseconds timeout, quint64 id = 0);

    // Lines handed over that no file has been given yet, the operation under way included.
    int waitingLines() const;
    // Those lines themselves, in order, as they would stand in the files.
    QByteArray waitingText() const;
    // How long the operation under way has waited for the disk; zero when idle.
    std::chrono::milliseconds waitedFor() const;
    // What each file keeps after the last operation delivered.
    int dataKept() const { return m_dataKept; }
    int backupKept() const { return m_backupKept; }
    const QString &dataPath() const { return m_dataPath; }
    const QString &backupPath() const { return m_backupPath; }

    // Counts the disk as told slow already, as by whoever said it did not answer.
    void markToldSlow();
    void setSlowAfter(std::chrono::milliseconds wait);
    std::chrono::milliseconds slowAfter() const { return m_slowAfter; }

    // Runs on the writer's thread before each operation: where tests and the benchmark
    // make the disk slow. Set it before the first operation.
    void setBeforeEachOperation(std::function<void()> hook);

signals:
    void done(const LogWriter::Outcome &outcome);
    // An operation has waited kSlowAfter for the disk; said once until the queue is empty.
    void slow();
    // The queue is empty again after slow(): `givenUp` rows were given up meanwhile.
    void caughtUp(std::chrono::milliseconds waited, int givenUp);
    // The queue has reached its bound; the oldest waiting row, "MM/DD/YYYY,HH:MM,...", is
    // given up, and so is one for each new row while the disk does not answer.
    void givingUp(const QByteArray &firstRow);

private:
    struct Shared;
    quint64 handOver(Operation operation, std::function<void(LogFiles &, Outcome &)> work,
                     const QByteArray &text = {});
    // Posted: the call the writer posted to the event loop; Waited: from a wait.
    enum class Delivery { Posted, Waited };
    void deliver(Delivery delivery);
    void checkSlow();

    QString m_dataPath;
    QString m_backupPath;
    int m_maxLines;
    quint64 m_lastId = 0;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    QTimer m_slowCheck;
    std::chrono::milliseconds m_slowAfter = kSlowAfter;
    bool m_slowTold = false;
    bool m_givingUpTold = false;
    int m_givenUp = 0;
    std::chrono::steady_clock::time_point m_slowSince;
    int m_dataKept = 0;
    int m_backupKept = 0;
};

Q_DECLARE_METATYPE(LogWriter::Outcome)
