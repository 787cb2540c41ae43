// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Acknowledgements.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTracker.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// The alarms of the run the window shows: judged over its rows when it is chosen, and
// row by row while it is followed, with the stale-run alarm timed from its last append.
class RunAlarms : public QObject {
    Q_OBJECT
public:
    explicit RunAlarms(QObject *parent = nullptr);
    ~RunAlarms() override;

    // lastAppendMsecs: when the run's last line reached the file, for a followed run.
    // acknowledged: what the operator acknowledged in this run before.
    void setRun(const RunData &run, const AlarmSettings &settings, bool following,
                qint64 lastAppendMsecs, const Acknowledgements &acknowledged = {});
    void clear(); // no run shown
    // The followed run grew from row firstNew on.
    void appendRows(const RunData &run, qsizetype firstNew);
    // The followed run got its stop line.
    void runClosed();
    // Judges the stale-run alarm now; the timer calls it at the deadline.
    void checkStale();

    // Acknowledges the alarms at these indices that are not yet; those it acknowledged.
    QVector<qsizetype> acknowledge(const QVector<qsizetype> &indices, qint64 msecs,
                                   const QString &user);

    // Acknowledgements given meanwhile, here or elsewhere: those not yet shown are.
    void acknowledged(const Acknowledgements &kept);

    const QVector<Alarm> &alarms() const;
    // Alarms active now: only a followed run has any; in a finished run an alarm still
    // open at its last row lasted until the run's end.
    int activeCount() const { return m_tracker && m_following ? m_tracker->activeCount() : 0; }
    const AlarmSettings &settings() const { return m_settings; }
    bool following() const { return m_following; }
    // For tests: the clock the stale-run alarm is judged by.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

signals:
    void changed(); // an alarm started or ended, or the run or its settings changed
    // An alarm started or ended while the run was followed.
    void alarmChanged(const Alarm &alarm, const RunData &run);

private:
    void armStale();

    AlarmSettings m_settings;
    Acknowledgements m_acknowledged;
    std::unique_ptr<AlarmTracker> m_tracker;
    const RunData *m_run = nullptr;
    bool m_following = false;
    qint64 m_lastAppend = 0;
    QTimer m_staleTimer;
    std::function<qint64()> m_now;
};
