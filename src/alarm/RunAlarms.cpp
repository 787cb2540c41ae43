// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/RunAlarms.h"

#include "alarm/StaleRun.h"

#include <QDateTime>

#include <algorithm>

// Judges a run's rows through an AlarmTracker and tells listeners what changed. setRun builds a
// new tracker and feeds it the whole run; after that appendRows, checkStale and runClosed move it
// on, and do nothing unless a run is followed. A single-shot timer waits for the stale deadline
// and is started again after new rows or an early wake. m_run points at the caller's RunData,
// which has to stay alive while the run is followed.
RunAlarms::RunAlarms(QObject *parent)
    : QObject(parent)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_staleTimer.setSingleShot(true);
    connect(&m_staleTimer, &QTimer::timeout, this, &RunAlarms::checkStale);
}

RunAlarms::~RunAlarms() = default;

const QVector<Alarm> &RunAlarms::alarms() const
{
    // Static, so that the reference handed out without a tracker stays valid.
    static const QVector<Alarm> none;
    return m_tracker ? m_tracker->alarms() : none;
}

void RunAlarms::setRun(const RunData &run, const AlarmSettings &settings, bool following,
                       qint64 lastAppendMsecs, const Acknowledgements &acknowledged)
{
    m_settings = settings;
    m_acknowledged = acknowledged;
    m_run = &run;
    m_following = following;
    m_lastAppend = lastAppendMsecs;
    m_tracker = std::make_unique<AlarmTracker>(settings, run.summary.channelsInUse());
    for (qsizetype i = 0; i < run.rows.size(); ++i)
        m_tracker->feed(run.rows, i);
    m_staleTimer.stop();
    if (following) {
        // A run found stale on opening is shown, not announced: nothing changed just now.
        if (!m_tracker->judgeStale(m_now(),
                                   StaleRun::deadline(m_lastAppend, StaleRun::period(run.rows))))
            armStale();
    } else {
        m_tracker->closeRun(m_now());
    }
    // Comes after the rows and the stale or closing judgement, so that it meets the full list of
    // alarms.
    m_acknowledged.applyTo(*m_tracker);
    emit changed();
}

QVector<qsizetype> RunAlarms::acknowledge(const QVector<qsizetype> &indices, qint64 msecs,
                                          const QString &user)
{
    QVector<qsizetype> done;
    if (!m_tracker)
        return done;
    for (qsizetype i : indices)
        if (m_tracker->acknowledge(i, msecs, user)) {
            done << i;
            m_acknowledged.byAlarm.insert(m_tracker->alarms()[i].key(), {msecs, user});
        }
    if (!done.isEmpty())
        emit changed();
    return done;
}

void RunAlarms::acknowledged(const Acknowledgements &kept)
{
    for (auto i = kept.byAlarm.cbegin(); i != kept.byAlarm.cend(); ++i)
        m_acknowledged.byAlarm.insert(i.key(), i.value());
    if (!m_tracker)
        return;
    bool any = false;
    for (qsizetype i = 0; i < m_tracker->alarms().size(); ++i) {
        const auto found = kept.byAlarm.constFind(m_tracker->alarms()[i].key());
        // acknowledge stands before || so that it runs for each match, even once `any` is true.
        if (found != kept.byAlarm.cend())
            any = m_tracker->acknowledge(i, found->msecs, found->user) || any;
    }
    if (any)
        emit changed();
}

void RunAlarms::clear()
{
    m_tracker.reset();
    m_following = false;
    m_staleTimer.stop();
    emit changed();
}

void RunAlarms::appendRows(const RunData &run, qsizetype firstNew)
{
    if (!m_tracker || !m_following)
        return;
    m_run = &run;
    m_lastAppend = m_now();
    bool any = false;
    // Rows already judged are skipped when firstNew lies before them: with 12 judged and firstNew
    // 10, feeding starts at row 12.
    for (qsizetype i = std::max(firstNew, m_tracker->rowsJudged()); i < run.rows.size(); ++i)
        for (qsizetype changedAt : m_tracker->feed(run.rows, i)) {
            any = true;
            emit alarmChanged(m_tracker->alarms()[changedAt], run);
        }
    armStale();
    // An active alarm's extreme may have moved with the rows: the list and the status bar
    // show it as it is now.
    if (any || m_tracker->activeCount() > 0)
        emit changed();
}

void RunAlarms::runClosed()
{
    if (!m_tracker || !m_following)
        return;
    // Cleared before the signals go out, so that a listener asking activeCount gets 0.
    m_following = false;
    m_staleTimer.stop();
    if (const qsizetype ended = m_tracker->closeRun(m_now()); ended >= 0)
        emit alarmChanged(m_tracker->alarms()[ended], *m_run);
    emit changed(); // nothing is active in a finished run
}

void RunAlarms::checkStale()
{
    if (!m_tracker || !m_following)
        return;
    const qint64 deadline = StaleRun::deadline(m_lastAppend, StaleRun::period(m_run->rows));
    if (m_tracker->judgeStale(m_now(), deadline)) {
        emit alarmChanged(m_tracker->alarms().last(), *m_run);
        emit changed();
    } else {
        armStale();
    }
}

void RunAlarms::armStale()
{
    if (!m_settings.staleRun)
        return;
    const qint64 deadline = StaleRun::deadline(m_lastAppend, StaleRun::period(m_run->rows));
    // The wake is set one millisecond past the deadline, at once when that has passed, and at most
    // an hour ahead, which also fits the timer's int. With fewer than two rows the deadline is
    // 7260000 ms after the append: two wakes of an hour come too early, and checkStale arms the
    // timer again for the rest.
    m_staleTimer.start(int(std::clamp<qint64>(deadline - m_now() + 1, 0, 3600000)));
}
