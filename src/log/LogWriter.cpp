// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogWriter.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

using Clock = std::chrono::steady_clock;

// What the event loop and the writer's thread share, all of it under `mutex`, except the
// files and the open-block flag, which only the writer's thread touches. The thread holds
// it too, so an operation still stuck in the disk when the writer goes has what it needs.
struct LogWriter::Shared {
    // One operation on its way to the writer's thread. `work` runs there with the files, while
    // `text` and `lines` serve only the event loop's bookkeeping of what still waits.
    struct Job {
        quint64 id = 0;
        Operation operation = Operation::WriteKept;
        std::function<void(LogFiles &, Outcome &)> work;
        int lines = 0;
        QByteArray text; // its lines as they stand in the files
    };

    Shared(QString dataPath, QString backupPath, int maxKeptLines)
        : files(std::move(dataPath), std::move(backupPath), maxKeptLines)
    {}

    std::mutex mutex;
    std::condition_variable workWaiting;
    std::condition_variable operationDone;
    std::deque<Job> queue;
    // The sum of `lines` over `queue`. It changes under the same lock as the queue itself, since
    // the bound in handOver() is checked against it and not by counting.
    int queuedLines = 0;
    int busyLines = 0;
    QByteArray busyText;
    Clock::time_point busySince{}; // of the operation under way; zero when idle
    // Ids rise in queue order and operations finish in that order, so `lastDone >= id` means that
    // operation and all before it are done or were given up.
    quint64 lastDone = 0;
    std::deque<Outcome> outcomes;
    // True while a posted deliver() is still to run, so a burst of finished operations costs the
    // event loop one call, which takes all their outcomes.
    bool deliveryPosted = false;
    bool stopping = false;
    std::function<void()> postDelivery; // empty once the writer has gone
    std::function<void()> beforeEach;

    // The writer's thread only.
    LogFiles files;
    // Whether the last start block reached a file and no stop line has followed it.
    bool blockOpen = false;

    void run();
};

void LogWriter::Shared::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        workWaiting.wait(lock, [this] { return stopping || !queue.empty(); });
        // Stopping is looked at before the queue, so jobs still queued when the writer goes are
        // dropped. A caller that needs them written has to call waitUntilDone() first.
        if (stopping)
            return;
        Job job = std::move(queue.front());
        queue.pop_front();
        queuedLines -= job.lines;
        busyLines = job.lines;
        busyText = job.text;
        // Set in the same locked step that takes the job off the queue. Otherwise a waiter could
        // see an empty queue and a zero `busySince` while the job is in hand, and count it as
        // done.
        busySince = Clock::now();
        const std::function<void()> hook = beforeEach;
        lock.unlock();

        if (hook)
            hook();
        Outcome outcome;
        outcome.id = job.id;
        outcome.operation = job.operation;
        // A skipped stop line still yields an outcome, with a default result, and still advances
        // `lastDone`, so a wait for its id ends.
        if (job.operation != Operation::StopLine || blockOpen)
            job.work(files, outcome);
        if (job.operation == Operation::StartBlock)
            blockOpen = outcome.result.anyWritten();
        else if (job.operation == Operation::StopLine)
            blockOpen = false;
        outcome.dataKept = files.data().keptLines();
        outcome.backupKept = files.backup().keptLines();
        if (job.operation == Operation::WriteKept) {
            outcome.dataOwed = files.data().owedLines();
            outcome.backupOwed = files.backup().owedLines();
        }
        // Frees the job's text and captured values before the lock is taken again, so the event
        // loop does not wait for that.
        job = {};

        lock.lock();
        busyLines = 0;
        busyText.clear();
        busySince = {};
        lastDone = outcome.id;
        outcomes.push_back(std::move(outcome));
        // Called with the mutex held: the destructor clears `postDelivery` under the same mutex,
        // so the call cannot reach a writer that has gone. The call only queues deliver(), which
        // takes this mutex itself and would deadlock if run here.
        if (!deliveryPosted && postDelivery) {
            deliveryPosted = true;
            postDelivery();
        }
        operationDone.notify_all();
    }
}

LogWriter::LogWriter(QString dataPath, QString backupPath, int maxKeptLines)
    : m_dataPath(dataPath)
    , m_backupPath(backupPath)
    , m_maxLines(maxKeptLines)
    , m_shared(std::make_shared<Shared>(std::move(dataPath), std::move(backupPath), maxKeptLines))
{
    // Set before the thread starts, so it needs no lock here.
    m_shared->postDelivery = [this] {
        QMetaObject::invokeMethod(
            this, [this] { deliver(Delivery::Posted); }, Qt::QueuedConnection);
    };
    setSlowAfter(kSlowAfter);
    connect(&m_slowCheck, &QTimer::timeout, this, &LogWriter::checkSlow);
    // The lambda owns a share of the state and never touches `this`, which lets the thread outlive
    // the writer after a detach.
    m_thread = std::thread([shared = m_shared] { shared->run(); });
}

LogWriter::~LogWriter()
{
    bool stuck = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->postDelivery = nullptr;
        // Read under the lock together with setting `stopping`: if no operation is under way now,
        // the thread can start no other, so the join below is short. A detached thread finishes
        // its operation, sees `stopping` and ends.
        stuck = m_shared->busySince != Clock::time_point{};
        m_shared->workWaiting.notify_all();
    }
    // An idle thread ends at once, and the files (their hold too) go with the writer.
    if (stuck)
        m_thread.detach();
    else
        m_thread.join();
}

quint64 LogWriter::appendStartBlock(const QString &testName, const QStringList &rangeTexts)
{
    return handOver(
        Operation::StartBlock,
        [testName, rangeTexts](LogFiles &files, Outcome &done) {
            done.result = files.appendStartBlock(testName, rangeTexts);
        },
        LogFiles::startBlockLines(testName, rangeTexts));
}

quint64 LogWriter::appendDataRow(const QString &date, const QString &time,
                                 const std::array<QByteArray, kChannelCount> &values)
{
    return handOver(
        Operation::DataRow,
        [date, time, values](LogFiles &files, Outcome &done) {
            done.result = files.appendDataRow(date, time, values);
        },
        LogFiles::dataRowLine(date, time, values));
}

quint64 LogWriter::appendStopLine(const QString &testName)
{
    return handOver(
        Operation::StopLine,
        [testName](LogFiles &files, Outcome &done) {
            done.result = files.appendStopLine(testName);
        },
        LogFiles::stopLine(testName));
}

quint64 LogWriter::writeKept()
{
    return handOver(Operation::WriteKept,
                    [](LogFiles &files, Outcome &done) { done.result = files.writeKept(); });
}

quint64 LogWriter::holdFiles()
{
    return handOver(Operation::HoldFiles, [](LogFiles &files, Outcome &done) {
        done.held = files.holdFiles();
        done.holdProblem = files.hold().problem();
        done.holdWarning = files.hold().warning();
        done.holdNotice = files.hold().notice();
    });
}

quint64 LogWriter::releaseFiles()
{
    return handOver(Operation::ReleaseFiles,
                    [](LogFiles &files, Outcome &) { files.releaseFiles(); });
}

// The way in for every operation. It makes room if the bound is reached, queues the job under the
// lock, and emits signals only after the lock is let go, because a slot may call back into methods
// that take the same mutex.
quint64 LogWriter::handOver(Operation operation, std::function<void(LogFiles &, Outcome &)> work,
                            const QByteArray &text)
{
    // Each line ends in "\r\n", so a data row counts 1. Operations without text count 0 and use up
    // none of the bound.
    const int lines = int(text.count('\n'));
    QByteArray firstGivenUp;
    quint64 id = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        auto &queue = m_shared->queue;
        // Only rows are given up: a run's start block and stop line always stay.
        while (operation == Operation::DataRow && m_shared->queuedLines + lines > m_maxLines) {
            // With a bound of 3 and three rows waiting, a new row makes 3 + 1 > 3, so the oldest
            // goes and 2 + 1 fits.
            const auto oldest = std::find_if(queue.begin(), queue.end(), [](const Shared::Job &j) {
                return j.operation == Operation::DataRow;
            });
            // No row is left to give up, so the new one is queued even though it passes the bound.
            if (oldest == queue.end())
                break;
            // Only the first row lost since the queue was last empty is kept for the signal,
            // without its "\r\n".
            if (!m_givingUpTold && firstGivenUp.isEmpty())
                firstGivenUp = oldest->text.chopped(2);
            m_shared->queuedLines -= oldest->lines;
            queue.erase(oldest);
            ++m_givenUp;
        }
        // Counted up before use, so the first id is 1 and 0 stays free to mean "all" in
        // waitUntilDone().
        id = ++m_lastId;
        queue.push_back({id, operation, std::move(work), lines, text});
        m_shared->queuedLines += lines;
        m_shared->workWaiting.notify_one();
    }
    if (!m_slowCheck.isActive())
        m_slowCheck.start();
    checkSlow();
    if (!firstGivenUp.isEmpty()) {
        m_givingUpTold = true;
        // Without an earlier slow(), the time that caughtUp() reports runs from here.
        if (!m_slowTold)
            m_slowSince = Clock::now();
        emit givingUp(firstGivenUp);
    }
    return id;
}

bool LogWriter::waitUntilDone(std::chrono::milliseconds timeout, quint64 id)
{
    bool done = false;
    {
        std::unique_lock lock(m_shared->mutex);
        done = m_shared->operationDone.wait_for(lock, timeout, [&] {
            return id != 0 ? m_shared->lastDone >= id
                           : m_shared->queue.empty() && m_shared->busySince == Clock::time_point{};
        });
    }
    // Outside the lock, which deliver() takes itself. Outcomes that are ready are delivered after
    // a timeout too.
    deliver(Delivery::Waited);
    return done;
}

int LogWriter::waitingLines() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queuedLines + m_shared->busyLines;
}

QByteArray LogWriter::waitingText() const
{
    std::lock_guard lock(m_shared->mutex);
    // The operation under way is older than all in the queue, so its text comes first.
    QByteArray text = m_shared->busyText;
    for (const Shared::Job &job : m_shared->queue)
        text += job.text;
    return text;
}

void LogWriter::setSlowAfter(std::chrono::milliseconds wait)
{
    m_slowAfter = wait;
    // Looked at often enough that the disk is told slow soon after the wait.
    m_slowCheck.setInterval(
        std::clamp(wait / 5, std::chrono::milliseconds(10), std::chrono::milliseconds(1000)));
}

std::chrono::milliseconds LogWriter::waitedFor() const
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->busySince == Clock::time_point{})
        return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now()
                                                                 - m_shared->busySince);
}

void LogWriter::setBeforeEachOperation(std::function<void()> hook)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->beforeEach = std::move(hook);
}

void LogWriter::deliver(Delivery delivery)
{
    std::deque<Outcome> ready;
    bool idle = false;
    {
        std::lock_guard lock(m_shared->mutex);
        // Taken out whole, so that done() is emitted without the lock held.
        ready.swap(m_shared->outcomes);
        // Only the posted call clears the mark: a wait that delivers first leaves that call
        // pending, and the writer posts no second one beside it.
        if (delivery == Delivery::Posted)
            m_shared->deliveryPosted = false;
        // Read under the same lock as the swap, so when it is true `ready` holds the last outcomes
        // there are.
        idle = m_shared->queue.empty() && m_shared->busySince == Clock::time_point{};
    }
    for (const Outcome &outcome : ready) {
        // Updated before the signal, so a slot that asks dataKept() or backupKept() gets the
        // counts of this outcome.
        m_dataKept = outcome.dataKept;
        m_backupKept = outcome.backupKept;
        emit done(outcome);
    }
    if (!idle)
        return;
    m_slowCheck.stop();
    if (m_slowTold || m_givenUp > 0) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_slowSince);
        // Copied and reset before the signal, so a slot that hands over new work starts a fresh
        // count.
        const int givenUp = m_givenUp;
        m_slowTold = m_givingUpTold = false;
        m_givenUp = 0;
        emit caughtUp(waited, givenUp);
    }
}

void LogWriter::markToldSlow()
{
    if (m_slowTold)
        return;
    m_slowTold = true;
    // Dated back to when the operation began: after 3 s of waiting, `m_slowSince` lies 3 s ago.
    // With `m_slowTold` set, checkSlow() stays quiet until the queue has emptied.
    m_slowSince = Clock::now() - waitedFor();
}

void LogWriter::checkSlow()
{
    if (m_slowTold)
        return;
    Clock::time_point since;
    {
        std::lock_guard lock(m_shared->mutex);
        since = m_shared->busySince;
    }
    if (since == Clock::time_point{} || Clock::now() - since < m_slowAfter)
        return;
    m_slowTold = true;
    // The start of the operation, not the moment it was noticed, so caughtUp() reports the whole
    // wait.
    m_slowSince = since;
    emit slow();
}
