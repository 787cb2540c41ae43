// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/AlarmTracker.h"

#include "viewlog/Readings.h"

#include <algorithm>

// Flattens the settings into one watch per limit that is set, then judges each row against those
// watches. The overloads of feed reduce a row to one optional value per channel and meet in the
// last of them, which needs rows in order because delays, gap counts and rates carry over from row
// to row. Alarms are only appended, so an index stays a valid handle for the caller and for the
// watch that started it. The count of active alarms is kept in step by start, end and acknowledge.
AlarmTracker::AlarmTracker(const AlarmSettings &settings, const QList<int> &channelsInUse)
    : m_staleRun(settings.staleRun)
    , m_notANumberRows(settings.notANumberRows)
{
    // 0 is the index of the first alarm, so "none active" has to be -1.
    m_notANumberActive.fill(-1);
    for (int c : channelsInUse) {
        if (c < 0 || c >= kChannelCount)
            continue; // no channel of the module: nothing to watch, and no other's limits
        m_channels << c;
        const ChannelLimits &limits = settings.channels[size_t(c)];
        // The table's order is the order in which limits crossed on the same row start their
        // alarms: a critical high is listed before its warning.
        const struct {
            const std::optional<double> &limit;
            Alarm::Kind kind;
            Alarm::Level level;
        } kinds[] = {
            {limits.criticalHigh, Alarm::Kind::High, Alarm::Level::Critical},
            {limits.warningHigh, Alarm::Kind::High, Alarm::Level::Warning},
            {limits.warningLow, Alarm::Kind::Low, Alarm::Level::Warning},
            {limits.criticalLow, Alarm::Kind::Low, Alarm::Level::Critical},
            {limits.criticalRateHigh, Alarm::Kind::RateHigh, Alarm::Level::Critical},
            {limits.warningRateHigh, Alarm::Kind::RateHigh, Alarm::Level::Warning},
            {limits.warningRateLow, Alarm::Kind::RateLow, Alarm::Level::Warning},
            {limits.criticalRateLow, Alarm::Kind::RateLow, Alarm::Level::Critical},
        };
        m_latch[size_t(c)] = limits.latch;
        for (const auto &k : kinds) {
            if (!k.limit)
                continue;
            Watch watch;
            watch.channel = c;
            watch.kind = k.kind;
            watch.level = k.level;
            watch.limit = *k.limit;
            watch.rate = k.kind == Alarm::Kind::RateLow || k.kind == Alarm::Kind::RateHigh;
            watch.hysteresis = watch.rate ? limits.rateHysteresis : limits.hysteresis;
            // A channel's rate limits share one RateOfChange, so a row is fed to it once however
            // many of them are set.
            if (watch.rate && !m_rates[size_t(c)])
                m_rates[size_t(c)].emplace(std::chrono::minutes(std::max(1, limits.rateMinutes)));
            watch.delayRows = std::max(1, limits.delayRows);
            m_watches << watch;
        }
    }
}

qsizetype AlarmTracker::start(Alarm alarm)
{
    alarm.latch =
        alarm.channel >= 0 && alarm.channel < kChannelCount && m_latch[size_t(alarm.channel)];
    m_alarms << alarm;
    ++m_active;
    return m_alarms.size() - 1;
}

void AlarmTracker::end(qsizetype index, qsizetype row, qint64 msecs)
{
    Alarm &alarm = m_alarms[index];
    alarm.endRow = row;
    alarm.endMsecs = msecs;
    // A latched alarm not yet acknowledged is still active after its end; the count then drops in
    // acknowledge instead.
    if (!alarm.active())
        --m_active;
}

bool AlarmTracker::acknowledge(qsizetype index, qint64 msecs, const QString &user)
{
    // A second acknowledgement is refused, so the first user and time stand.
    if (index < 0 || index >= m_alarms.size() || m_alarms[index].acknowledged())
        return false;
    Alarm &alarm = m_alarms[index];
    const bool wasActive = alarm.active();
    alarm.ackMsecs = msecs;
    alarm.ackUser = user;
    // Counts down only when this call made the alarm inactive, so no alarm is taken off twice.
    if (wasActive && !alarm.active())
        --m_active;
    return true;
}

QVector<qsizetype> AlarmTracker::feed(const RunRow &row)
{
    Values values;
    for (int c : m_channels)
        values[size_t(c)] = readingValue(row.readings[size_t(c)]);
    return feed(row.minuteMsecs, values);
}

QVector<qsizetype> AlarmTracker::feed(const RunRows &rows, qsizetype row)
{
    Values values;
    for (int c : m_channels)
        values[size_t(c)] = rows.number(row, c);
    return feed(rows.minuteMsecs(row), values);
}

QVector<qsizetype> AlarmTracker::feed(qint64 minuteMsecs, const Values &values)
{
    struct {
        qint64 minuteMsecs;
    } row{minuteMsecs};
    QVector<qsizetype> changed;
    // A row's index is the number of rows fed before it. It matches the run's own row numbers only
    // when feeding starts at the first row and skips none.
    const qsizetype index = m_rows++;
    m_lastMinute = row.minuteMsecs;
    if (m_staleActive >= 0) {
        end(m_staleActive, index, row.minuteMsecs);
        changed << m_staleActive;
        m_staleActive = -1;
    }
    std::array<std::optional<double>, kChannelCount> rates;
    for (int c : m_channels) {
        // Gaps are fed too, and the rate is worked out before the watches below read it.
        if (m_rates[size_t(c)])
            rates[size_t(c)] = m_rates[size_t(c)]->feed(row.minuteMsecs, values[size_t(c)]);
        int &count = m_notANumber[size_t(c)];
        qsizetype &active = m_notANumberActive[size_t(c)];
        // With notANumberRows at 3, gaps on rows 4, 5 and 6 start the alarm on row 6; the first
        // number after that ends it and sets the count back to 0.
        if (values[size_t(c)]) {
            count = 0;
            if (active >= 0) {
                end(active, index, row.minuteMsecs);
                changed << active;
                active = -1;
            }
        } else if (m_notANumberRows > 0 && ++count >= m_notANumberRows && active < 0) {
            Alarm alarm;
            alarm.channel = c;
            alarm.kind = Alarm::Kind::NotANumber;
            alarm.level = Alarm::Level::Critical;
            alarm.startRow = index;
            alarm.startMsecs = row.minuteMsecs;
            active = start(alarm);
            changed << active;
        }
    }
    for (Watch &w : m_watches) {
        const std::optional<double> &v =
            w.rate ? rates[size_t(w.channel)] : values[size_t(w.channel)];
        // A gap leaves the watch as it was: neither the delay count nor a running alarm changes.
        if (!v)
            continue;
        const bool high = w.kind == Alarm::Kind::High || w.kind == Alarm::Kind::RateHigh;
        if (w.active >= 0) {
            Alarm &alarm = m_alarms[w.active];
            alarm.extreme = high ? std::max(alarm.extreme, *v) : std::min(alarm.extreme, *v);
            // With a high limit of 200 and a hysteresis of 5, 196 keeps the alarm going and 195
            // ends it.
            if (high ? *v <= w.limit - w.hysteresis : *v >= w.limit + w.hysteresis) {
                end(w.active, index, row.minuteMsecs);
                changed << w.active;
                w.active = -1;
            }
            continue;
        }
        // A value equal to the limit is inside, and sets the delay count back to 0.
        if (!(high ? *v > w.limit : *v < w.limit)) {
            w.outside = 0;
            continue;
        }
        // Remembers the worst value of the delay: with a limit of 200 and delayRows 3, the rows
        // 201, 207, 203 start an alarm on the third with 207 as its extreme.
        w.pendingExtreme = w.outside == 0 ? *v
                           : high         ? std::max(w.pendingExtreme, *v)
                                          : std::min(w.pendingExtreme, *v);
        if (++w.outside < w.delayRows)
            continue;
        Alarm alarm;
        alarm.channel = w.channel;
        alarm.kind = w.kind;
        alarm.level = w.level;
        alarm.limit = w.limit;
        alarm.startRow = index;
        alarm.startMsecs = row.minuteMsecs;
        alarm.extreme = w.pendingExtreme;
        w.active = start(alarm);
        w.outside = 0;
        changed << w.active;
    }
    return changed;
}

bool AlarmTracker::judgeStale(qint64 nowMsecs, qint64 deadlineMsecs)
{
    // One stale alarm at a time: a later check does nothing until a row has ended the current one.
    if (!m_staleRun || m_staleActive >= 0 || nowMsecs < deadlineMsecs)
        return false;
    Alarm alarm;
    alarm.kind = Alarm::Kind::Stale;
    alarm.level = Alarm::Level::Critical;
    // The last row judged, or -1 when the run has none yet.
    alarm.startRow = m_rows - 1;
    alarm.startMsecs = nowMsecs;
    m_staleActive = start(alarm);
    return true;
}

qsizetype AlarmTracker::closeRun(qint64 nowMsecs)
{
    // Turned off for good, since a closed run gets no more rows and would otherwise be judged
    // stale again.
    m_staleRun = false;
    const qsizetype ended = m_staleActive;
    if (ended >= 0)
        end(ended, -1, nowMsecs);
    m_staleActive = -1;
    return ended;
}

// Never calls judgeStale, so a run read after the fact yields limit and not-a-number alarms only.
QVector<Alarm> AlarmTracker::judgeRun(const RunData &run, const AlarmSettings &settings)
{
    AlarmTracker tracker(settings, run.summary.channelsInUse());
    for (qsizetype i = 0; i < run.rows.size(); ++i)
        tracker.feed(run.rows, i);
    return tracker.m_alarms;
}
