// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTracker.h"
#include "platform/TellOnce.h"
#include "publish/AcknowledgementReplay.h"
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
        qint64 acknowledgementEnd = -1; // of an acknowledgement: its end in the store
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
    // The run ended, by its stop line, by the start of another run after it was cut short,
    // or by the file being replaced or rewritten: the alarms still open end with it, and
    // none of its alarms is active any more. offset: of the line that ended it, -1 for none.
    QVector<Message> runStopped(qint64 offset);
    // Once in a while: the stale-run alarm, judged by nowMsecs against the file's last
    // change (only once the publisher has read all of the file).
    QVector<Message> tick(qint64 nowMsecs, qint64 lastChangeMsecs, bool caughtUp);
    // The acknowledgements of the run's alarms in the data file's store that the broker
    // does not have yet, in the store's order; only while it can be told.
    QVector<Message> acknowledgements();
    // After rows judged in silence: the acknowledgements the broker has, taken in silence;
    // the others are due again.
    void settle();
    // The broker has the acknowledgement message.
    void acknowledgementDelivered(qint64 end) { m_replay.done(end); }
    AcknowledgementReplay &replay() { return m_replay; }
    // The active set, retained.
    Message activeSet() const;
    // The channels with limits the run does not use, once per run; empty otherwise.
    QString unusedOnce();

    // For tests: where the acknowledgements are read from.
    void setAcknowledgementStore(const QString &storePath) { m_replay.setStorePath(storePath); }

private:
    // What a message says of one alarm beyond the alarm itself.
    struct Told {
        QString start, end; // minutes as ISO 8601
        qint64 startOffset = -1, endOffset = -1;
    };
    // A moment as the row messages give a time: "2026-12-18T09:40+01:00".
    QString zoned(qint64 msecs) const;
    // reason: why it ended when no row ended it ("ended with its run"), else null.
    QByteArray payload(qsizetype index, const char *state, const char *reason = nullptr) const;
    Message alarmMessage(qsizetype index, const char *state, const char *reason = nullptr) const;
    // The index of the acknowledged alarm in this run's, -1 when it is none of them.
    qsizetype alarmOf(const AcknowledgementStore::Entry &entry) const;

    AlarmSettings m_limits;
    QString m_topicBase;
    QString m_path;
    RunSummary m_run;
    std::unique_ptr<AlarmTracker> m_tracker;
    QVector<Told> m_told;
    qint64 m_firstMinute = 0, m_lastMinute = 0, m_lastRowOffset = -1;
    QString m_lastTime;
    QTimeZone m_zone;
    TellOnce m_unused;       // the limits of channels not in use, once a run
    bool m_runEnded = false; // by its stop line
    AcknowledgementReplay m_replay;
};
