// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Acknowledgements.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTracker.h"
#include "viewlog/RunParser.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVector>

#include <memory>

// The alarms of the rows the publisher takes, judged against a limits file as the viewer
// judges them, and the messages that tell of them: each start, end and acknowledgement on
// <base>/alarm, and the active set, retained, on <base>/alarms. Rows before the broker's
// acknowledged offset are judged again in silence, so that a restart tells nothing twice.
class AlarmPublisher {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };

    // zone: the one the file's local times are read in, for the times the messages give.
    AlarmPublisher(const AlarmSettings &limits, const QString &topicBase, const QString &path,
                   const QTimeZone &zone = QTimeZone::systemTimeZone());

    // A run's start line: what came before is done with.
    void runStarted(const RunSummary &run);
    // A row of the run, with its time as the row messages give it ("2026-12-18T09:05+01:00";
    // the stamp as written when empty); silent for a row the broker already had.
    QVector<Message> row(const RunSummary &run, const RunRow &row, qint64 offset,
                         bool silent = false, const QString &time = QString());
    // The run's stop line: its alarms end with it.
    QVector<Message> runStopped(qint64 offset);
    // Once in a while: the stale-run alarm, judged by nowMsecs against the file's last
    // change (only once the publisher has read all of the file), and the acknowledgements
    // the viewer keeps for the run.
    QVector<Message> tick(qint64 nowMsecs, qint64 lastChangeMsecs, bool caughtUp);
    // After rows judged in silence: the acknowledgements kept so far, taken in silence.
    void settle() { acknowledgements(true); }
    // The active set, retained.
    Message activeSet() const;
    // The channels with limits the run does not use, once per run; empty otherwise.
    QString unusedOnce();

    // For tests: where the acknowledgements are read from.
    void setAcknowledgementStore(const QString &iniPath) { m_ackStore = iniPath; }

private:
    // What a message says of one alarm beyond the alarm itself.
    struct Told {
        QString start, end; // minutes as ISO 8601
        qint64 startOffset = -1, endOffset = -1;
    };
    // A moment as the row messages give a time: "2026-12-18T09:40+01:00".
    QString zoned(qint64 msecs) const;
    QByteArray payload(qsizetype index, const char *state) const;
    Message alarmMessage(qsizetype index, const char *state) const;
    QVector<Message> acknowledgements(bool silent);

    AlarmSettings m_limits;
    QString m_topicBase;
    QString m_path;
    RunSummary m_run;
    std::unique_ptr<AlarmTracker> m_tracker;
    QVector<Told> m_told;
    qint64 m_firstMinute = 0, m_lastMinute = 0, m_lastRowOffset = -1;
    QString m_lastTime;
    QTimeZone m_zone;
    bool m_unusedTold = false;
    QString m_ackStore;
    QDateTime m_ackStoreChanged;
};
