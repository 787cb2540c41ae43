// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/PublishQueue.h"

#include "viewlog/FileGeneration.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads a growing log file line by line and keeps track of how far its rows have been
// acknowledged, as a byte offset that is saved for the next start. open() compares the saved state
// with the file and rewind() sets the reader to an offset; then next() offers a line and done()
// moves past it. m_committed is the point to resume from: the start of the oldest message in
// flight, or the end of what was parsed when none is. delivered() moves it on, and save() writes
// it down.
constexpr int kSaveDelayMs = 1000;
} // namespace

QString PublishQueue::changeText(FollowedLog::Change change)
{
    switch (change) {
    case FollowedLog::Change::Shortened:
        return QStringLiteral("was shortened");
    case FollowedLog::Change::Replaced:
        return QStringLiteral("was replaced");
    case FollowedLog::Change::Rewritten:
        break;
    }
    return QStringLiteral("was rewritten in place");
}

PublishQueue::PublishQueue(Settings settings, std::function<qint64()> acknowledgements, Tell tell,
                           QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_acknowledgements(std::move(acknowledgements))
    , m_tell(std::move(tell))
    , m_log(m_settings.path)
    , m_rowTime(m_settings.timeZone)
{
    m_log.setReadLimit(kReadAhead);
    m_log.setLookForRewrites(true);
    // The lines end where the reader now stands: at offset 500, 120 bytes begin at 380. They
    // replace m_held, which next() has used up before it asks for more.
    connect(&m_log, &FollowedLog::linesAppended, this, [this](const QByteArray &lines) {
        m_heldOffset = m_log.offset() - lines.size();
        m_held = lines;
        m_heldPos = 0;
    });
    connect(&m_log, &FollowedLog::changed, this,
            [this](FollowedLog::Change change) { emit changed(changeText(change)); });
    // A row is read as soon as it is written: the poll only catches what the watch misses.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &PublishQueue::grew);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &PublishQueue::save);
}

// Decides whether the saved offset still belongs to this file. m_committed is set only when it
// does.
void PublishQueue::open(qint64 fileSize, qint64 *acknowledgements)
{
    const QString &path = m_settings.path;
    QString problem;
    m_fileId = PublishState::fileIdentity(path, &problem);
    PublishState state;
    if (!PublishState::load(m_settings.statePath, &state, &problem)) {
        m_tell(QStringLiteral("cannot read the state file %1: %2; publishing %3 from its "
                              "beginning.")
                   .arg(m_settings.statePath, problem, path));
    } else if (!state.fileId.isEmpty()) {
        // Three checks, as a file can keep its identity and yet have other contents. A saved
        // offset of 900 in a file of 700 bytes fails the second; a rewrite to the same length or
        // more is left to the tail.
        if (state.fileId == m_fileId && state.offset <= fileSize
            && PublishState::tailOf(path, state.offset) == state.tail) {
            m_committed = state.offset;
        } else {
            m_tell(QStringLiteral("%1 is not the file published before (it was replaced, "
                                  "shortened or rewritten in place): publishing it from its "
                                  "beginning.")
                       .arg(path));
        }
    }
    // -1 equals no real offset, so save() writes even if m_committed is still 0.
    m_savedOffset = state.fileId == m_fileId ? state.offset : -1;
    if (m_acknowledgements)
        m_savedAcknowledgements = state.acknowledgements;
    *acknowledgements = state.acknowledgements;
}

void PublishQueue::watch()
{
    m_watcher.addPath(m_settings.path); // without a watch, the poll alone
}

// Goes back to an offset and forgets the messages in flight; rows from there on are offered again.
// The part before it is read through follow(), because the run a row belongs to and its count
// within the minute depend on earlier rows.
void PublishQueue::rewind(qint64 offset)
{
    m_rowTime.reset();
    m_runStart.clear();
    m_anyRowTaken = false;
    m_sameMinute = 0;
    m_generation.clear();
    QString problem;
    if (!m_log.followFrom(
            offset, [this](const BlockReader::Event &event) { follow(event); }, &problem))
        m_tell(QStringLiteral("cannot read the data file %1 up to byte %2 to find the run its "
                              "rows belong to: %3.")
                   .arg(m_settings.path)
                   .arg(offset)
                   .arg(problem));
    m_held.clear();
    m_heldPos = 0;
    m_heldOffset = offset;
    m_parsedEnd = offset;
    m_inFlight.clear();
    m_committed = offset;
}

// Offsets into the old contents mean nothing in the new ones, so the messages in flight are
// dropped: a late acknowledgement of one finds no entry.
void PublishQueue::startOver()
{
    QString problem;
    m_fileId = PublishState::fileIdentity(m_settings.path, &problem);
    m_held.clear();
    m_heldPos = 0;
    m_inFlight.clear();
    m_parsedEnd = 0;
    m_committed = 0;
}

// Keeps what placeOf() needs to know of the rows before: the run's first time, the last time and
// the count within that minute.
void PublishQueue::follow(const BlockReader::Event &event)
{
    switch (event.kind) {
    case BlockReader::Kind::Start:
        m_rowTime.reset();
        m_runStart.clear();
        m_anyRowTaken = false;
        m_sameMinute = 0;
        break;
    case BlockReader::Kind::Row: {
        // Set at the first row and kept across the runs of the file; a Start does not clear it.
        if (m_generation.isEmpty())
            m_generation = FileGeneration::of(m_settings.path, event.end);
        const ZonedMinute time = m_rowTime.take(event.stamp(), event.clockBack);
        if (!m_anyRowTaken)
            m_runStart = time.iso();
        // Rows at 12:00, 12:00 and 12:01 get 0, 1 and 0.
        m_sameMinute = m_anyRowTaken && time == m_lastTime ? m_sameMinute + 1 : 0;
        m_lastTime = time;
        m_anyRowTaken = true;
        break;
    }
    default:
        break;
    }
}

// Offers the line at m_heldPos without moving on: until done() is called, the same line comes
// again. line->text points into m_held, so it must not be used after the next read.
bool PublishQueue::next(Line *line)
{
    if (m_heldPos >= m_held.size()) {
        m_held.clear();
        m_heldPos = 0;
        QString unreachable;
        // m_held is empty here; the linesAppended handler fills it when there is something new.
        if (!m_log.check(&unreachable)) {
            if (m_fileGone.first())
                m_tell(QStringLiteral("cannot look at the data file %1: %2. Waiting for it to "
                                      "come back.")
                           .arg(m_settings.path, unreachable));
            return false;
        }
        m_fileGone.over();
        if (m_watcher.files().isEmpty()) // a file renamed over the path ends the watch
            m_watcher.addPath(m_settings.path);
        if (m_held.isEmpty())
            return false;
    }
    const char *begin = m_held.constData() + m_heldPos;
    const char *lf =
        static_cast<const char *>(std::memchr(begin, '\n', size_t(m_held.size() - m_heldPos)));
    // The end includes the line ending, the text does not: "ab\r\n" has taken 4 and size 2.
    // Without a line feed the rest of the held bytes is the line.
    const qsizetype taken = lf ? lf - begin + 1 : m_held.size() - m_heldPos;
    qsizetype size = lf ? lf - begin : taken;
    if (size > 0 && begin[size - 1] == '\r')
        --size;
    line->text = begin;
    line->size = size;
    line->start = m_heldOffset + m_heldPos;
    line->end = line->start + taken;
    return true;
}

// Only looks ahead: the time is worked out on a copy, so asking twice gives the same place. The
// count must follow the same rule as in follow(), or a row's place would differ from what is
// recorded once it is taken.
RowPlace PublishQueue::placeOf(const BlockReader::Event &row, qint64 start, qint64 end)
{
    // The row's time by the one rule, taken for good once the row is.
    RowTime rowTime = m_rowTime;
    const ZonedMinute time = rowTime.take(row.stamp(), row.clockBack);
    const int inMinute = m_anyRowTaken && time == m_lastTime ? m_sameMinute + 1 : 0;
    if (m_generation.isEmpty())
        m_generation = FileGeneration::of(m_settings.path, end);
    return {m_settings.loggerId,
            m_settings.path,
            m_fileId,
            start,
            inMinute,
            time,
            m_anyRowTaken ? m_runStart : time.iso(),
            m_generation};
}

void PublishQueue::take(FollowedLog::Ahead ahead)
{
    // Copied first, because ahead is moved away in the next line.
    const BlockReader::Event event = ahead.event;
    m_log.take(std::move(ahead));
    follow(event);
}

void PublishQueue::done(const Line &line)
{
    m_heldPos += line.end - line.start;
    m_parsedEnd = line.end;
    // With nothing in flight, a line that led to no message moves the resume point by itself.
    // Otherwise the point has to wait for delivered().
    if (m_inFlight.empty() && m_committed != m_parsedEnd) {
        m_committed = m_parsedEnd;
        saveSoon();
    }
}

bool PublishQueue::holds(int mid) const
{
    return std::any_of(m_inFlight.cbegin(), m_inFlight.cend(),
                       [mid](const InFlight &entry) { return entry.mid == mid; });
}

// Acknowledgements may come out of order. With messages starting at 100, 200 and 300, one for 200
// leaves m_committed at 100; one for 100 then removes both and moves it to 300. An unknown id
// marks nothing.
void PublishQueue::delivered(int mid)
{
    for (InFlight &entry : m_inFlight)
        if (entry.mid == mid) {
            entry.acked = true;
            break;
        }
    while (!m_inFlight.empty() && m_inFlight.front().acked)
        m_inFlight.pop_front();
    m_committed = m_inFlight.empty() ? m_parsedEnd : m_inFlight.front().start;
}

// A running timer is not started again, so frequent calls cannot keep putting the save off.
void PublishQueue::saveSoon()
{
    if (!m_saveTimer.isActive()) {
        m_saveTimer.start();
    } else if (m_saveTimer.remainingTime() == 0) {
        // A save that is due is made here too: on Windows the timer's event waits behind a
        // steady stream of acknowledgements, a whole backlog long.
        m_saveTimer.stop();
        save();
    }
}

void PublishQueue::save()
{
    const qint64 acknowledgements = m_acknowledgements ? m_acknowledgements() : 0;
    if (m_committed == m_savedOffset && acknowledgements == m_savedAcknowledgements)
        return;
    PublishState state;
    state.fileId = m_fileId;
    state.offset = m_committed;
    // open() compares this with the file at the next start, so it must be taken for the very
    // offset that is saved.
    state.tail = PublishState::tailOf(m_settings.path, m_committed);
    state.acknowledgements = acknowledgements;
    QString problem;
    if (!state.save(m_settings.statePath, &problem)) {
        if (m_stateUnsaved.first())
            m_tell(QStringLiteral("cannot save how far the broker has the rows in %1: %2. "
                                  "Publishing goes on; after a restart rows may be sent again.")
                       .arg(m_settings.statePath, problem));
        // The saved values stay as they were, so the next save() does not take the state for
        // unchanged and tries again.
        return;
    }
    m_stateUnsaved.over();
    m_savedOffset = m_committed;
    m_savedAcknowledgements = acknowledgements;
}
