// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/TellOnce.h"
#include "publish/PublishState.h"
#include "publish/RowPayload.h"
#include "viewlog/BlockReader.h"
#include "viewlog/FollowedLog.h"
#include "viewlog/RowTime.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QTimer>

#include <deque>
#include <functional>

// The data file as the publisher's queue. Its lines are read on from the offset the peer
// has acknowledged up to, a bounded window at a time, and each is taken once it is sent;
// the messages on their way hold the offset back until the peer has them. The state file
// keeps that offset, never a copy of the rows, so that a new connection or a new start goes
// on from there; a file replaced, cut or rewritten is noticed and published anew.
class PublishQueue : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString path;
        QString statePath;
        QString loggerId;
        QTimeZone timeZone;
    };
    using Tell = std::function<void(const QString &message)>;
    // Bytes read from the file at a time.
    static constexpr qint64 kReadAhead = 64 * 1024;

    // `acknowledgements`: the acknowledgement store's end that the peer has, for the state
    // file; none without alarms.
    PublishQueue(Settings settings, std::function<qint64()> acknowledgements, Tell tell,
                 QObject *parent = nullptr);

    // Reads the state file for where to go on, telling why when that is the file's
    // beginning; the acknowledgement store's end the state names goes to `acknowledgements`.
    void open(qint64 fileSize, qint64 *acknowledgements);
    // Goes on from `offset`: the run it lies in and its last minute's rows are found by a
    // pass over the file up to it, and what was on its way is dropped.
    void rewind(qint64 offset);
    // The file is another now: from its beginning, once rewound.
    void startOver();
    // Watches the file, which the poll does without.
    void watch();

    struct Line {
        const char *text = nullptr;
        qsizetype size = 0; // without its line end
        qint64 start = 0;
        qint64 end = 0; // just past its line end
    };
    // The next line, read from the file once those held are taken; false when there is none
    // now, or when the file cannot be looked at (told once while that lasts).
    bool next(Line *line);
    FollowedLog::Ahead lineAhead(const Line &line) const
    {
        return m_log.lineAhead(line.text, line.size, line.start, line.end);
    }
    // Where the row of a line read ahead stands, by the one time rule.
    RowPlace placeOf(const BlockReader::Event &row, qint64 start, qint64 end);
    // Takes a line read ahead into the runs, once it was sent or needs sending no more;
    // and then is done with it, once what it holds back is on its way.
    void take(FollowedLog::Ahead ahead);
    void done(const Line &line);

    const RunSummary &run() const { return m_log.scanner().current(); }
    bool inRun() const { return m_log.scanner().inRun(); }
    // The time of the run's first row taken, "" before it.
    const QString &runStart() const { return m_runStart; }
    // What happened to the bytes read, by a look alone; and as changed() says it.
    std::optional<FollowedLog::Change> rewrite() const { return m_log.rewrite(); }
    static QString changeText(FollowedLog::Change change);

    // A message on its way that holds back the offset of the line at `start`.
    void sent(int mid, qint64 start) { m_inFlight.push_back({mid, start, false}); }
    bool holds(int mid) const;
    // The peer has the message: the offset moves on past what it no longer holds back.
    void delivered(int mid);
    // The connection ended: what was on its way is read again.
    void dropInFlight() { m_inFlight.clear(); }
    int inFlight() const { return int(m_inFlight.size()); }
    // Just past the lines the peer has; and past the lines taken.
    qint64 committed() const { return m_committed; }
    qint64 taken() const { return m_parsedEnd; }

    // Saves the state a moment later, or now.
    void saveSoon();
    void save();

signals:
    // Lines were appended.
    void grew();
    // The file is no longer the one read: "was replaced", "was shortened", "was rewritten
    // in place".
    void changed(const QString &how);

private:
    struct InFlight {
        int mid = 0;
        qint64 start = 0;
        bool acked = false;
    };
    // Keeps the times of the run's rows, and its last minute's rows, that the lines taken
    // so far leave.
    void follow(const BlockReader::Event &event);

    Settings m_settings;
    std::function<qint64()> m_acknowledgements;
    Tell m_tell;
    FollowedLog m_log;
    QFileSystemWatcher m_watcher;
    QTimer m_saveTimer;
    QString m_fileId;
    QString m_generation; // of the file, once its first row is read
    RowTime m_rowTime;
    QString m_runStart;     // the time of the run's first row, "" before it
    ZonedMinute m_lastTime; // of the last row taken, and how many before it shared it
    bool m_anyRowTaken = false;
    int m_sameMinute = 0;
    QByteArray m_held; // lines read but not yet taken
    qsizetype m_heldPos = 0;
    qint64 m_heldOffset = 0;
    qint64 m_parsedEnd = 0;
    std::deque<InFlight> m_inFlight;
    qint64 m_committed = 0;
    qint64 m_savedOffset = -1;
    qint64 m_savedAcknowledgements = -1;
    TellOnce m_fileGone;
    TellOnce m_stateUnsaved;
};
