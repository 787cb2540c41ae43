// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "platform/FileIdentity.h"
#include "viewlog/BlockReader.h"
#include "viewlog/FileGeneration.h"
#include "viewlog/LogFollower.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunSummary.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A log file followed while the logger appends to it: the whole lines added since the last
// look, and the runs that the lines taken so far leave, the last one up to date while it
// grows. A file cut short, replaced under its name or rewritten in place is told once by
// changed(), from the event loop after the look that found it has returned: the lines read
// were another file's, and nothing more is read until the file is followed afresh.
class FollowedLog : public QObject {
    Q_OBJECT
public:
    enum class Change { Shortened, Replaced, Rewritten };
    Q_ENUM(Change)

    explicit FollowedLog(QString path, QObject *parent = nullptr);
    ~FollowedLog() override;

    const QString &path() const { return m_path; }

    // Follows on from a pass over the whole file: the scanner it left, which takes every
    // line as it is read, and the file it read.
    void followOn(LogScanner scanner, const LogInput::Identity &file);
    // Reads the file up to `offset`, a line's end, for its runs, telling `seen` each event
    // of that pass, and follows on from there. The lines read after it reach the runs only
    // as the owner takes them (lineAhead(), take()), once it has done with each. False
    // with the reason when the file cannot be read.
    using Seen = std::function<void(const BlockReader::Event &)>;
    bool followFrom(qint64 offset, const Seen &seen, QString *error);

    // Looks whenever the file changes and at intervals; without it, only check() looks.
    void start();
    // One look now: false with the system's reason when the file cannot be looked at.
    bool check(QString *unreachable = nullptr);
    // At most this many bytes a look (0: no limit); a line longer than that is read on at
    // once, so that what follows it waits for no further look.
    void setReadLimit(qint64 bytes);
    // Also looks, at every check(), whether the bytes read are still those the file holds
    // before its end: a file truncated and written again to beyond that point is noticed.
    void setLookForRewrites(bool on) { m_lookForRewrites = on; }
    // What happened to the bytes read so far, by the look alone and without telling.
    std::optional<Change> rewrite() const;

    // Just past the last whole line handed on.
    qint64 offset() const { return m_follower ? m_follower->offset() : 0; }
    qint64 bytesRead() const { return m_follower ? m_follower->bytesRead() : 0; }
    const LogScanner &scanner() const { return m_scanner; }
    QList<RunSummary> runs() const { return m_scanner.runs(); }

    // A line handed on and not yet taken, read ahead of the runs: its event, and the runs
    // as taking it leaves them.
    struct Ahead {
        BlockReader::Event event;
        LogScanner runs;
    };
    Ahead lineAhead(const char *text, qsizetype size, qint64 start, qint64 end) const;
    void take(Ahead ahead) { m_scanner = std::move(ahead.runs); }

signals:
    // Whole lines appended; when they are taken as read, the runs have them already.
    void linesAppended(const QByteArray &lines);
    void changed(FollowedLog::Change change);

private:
    void follow(qint64 offset, const LogInput::Identity &file, bool takeAsRead);
    void notice(Change change);

    QString m_path;
    std::unique_ptr<LogFollower> m_follower;
    LogScanner m_scanner;
    std::optional<FileIdentity> m_identity; // of the file followed, once known
    FileGeneration m_look;
    bool m_lookForRewrites = false;
    qint64 m_readLimit = 0;
    bool m_noticed = false;     // a change was found: nothing more is read
    bool m_tellPending = false; // and is told from the event loop
};
