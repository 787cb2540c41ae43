// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/FollowedLog.h"

#include <QFile>
#include <QTimer>

namespace {

// Keeps a LogScanner in step with a growing log by listening to a LogFollower. followOn() or
// followFrom() comes first, and both end in follow(), which makes a new follower and connects it.
// Its lines update the rewrite look, then the scanner where they are taken as read, and then go
// out as linesAppended(). check() compares the identity and, when asked, the bytes before it lets
// the follower read. A change goes through notice(), after which lines are dropped until follow()
// runs again.
constexpr qint64 kPassPiece = 1024 * 1024;

} // namespace

FollowedLog::FollowedLog(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{}

FollowedLog::~FollowedLog() = default;

void FollowedLog::followOn(LogScanner scanner, const LogInput::Identity &file)
{
    m_scanner = std::move(scanner);
    follow(m_scanner.linesEnd(), file, true);
}

bool FollowedLog::followFrom(qint64 offset, const Seen &seen, QString *error)
{
    m_scanner = LogScanner();
    bool read = true;
    QFile file(m_path);
    if (offset > 0) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            read = false;
        }
        for (qint64 at = 0; read && at < offset;) {
            const QByteArray piece = file.read(qMin(kPassPiece, offset - at));
            // An empty piece is a read error or a file that ends before `offset`; either way the
            // runs are incomplete.
            if (piece.isEmpty()) {
                *error = file.errorString();
                read = false;
                break;
            }
            if (seen)
                m_scanner.feed(piece, seen);
            else
                m_scanner.feed(piece);
            at += piece.size();
        }
    }
    follow(offset, LogInput::identityOf(m_path), false);
    return read;
}

void FollowedLog::follow(qint64 offset, const LogInput::Identity &file, bool takeAsRead)
{
    // This destroys the follower before, and its connections with it, so it must not happen inside
    // one of that follower's signals.
    m_follower = std::make_unique<LogFollower>(m_path, offset);
    m_follower->setReadLimit(m_readLimit);
    m_follower->setFile(file);
    m_identity = FileIdentity::ofPath(m_path);
    m_noticed = false;
    if (m_lookForRewrites)
        m_look.start(m_path, offset);
    connect(m_follower.get(), &LogFollower::linesAppended, this,
            [this, takeAsRead](const QByteArray &lines) {
                if (m_noticed)
                    return; // another file's bytes
                if (m_lookForRewrites)
                    m_look.read(lines, m_follower->offset());
                if (takeAsRead)
                    m_scanner.feed(lines);
                emit linesAppended(lines);
            });
    connect(m_follower.get(), &LogFollower::fileShrank, this,
            [this] { notice(Change::Shortened); });
    connect(m_follower.get(), &LogFollower::fileReplaced, this,
            [this] { notice(Change::Replaced); });
}

void FollowedLog::start()
{
    if (m_follower)
        m_follower->start();
}

void FollowedLog::setReadLimit(qint64 bytes)
{
    m_readLimit = bytes;
    if (m_follower)
        m_follower->setReadLimit(bytes);
}

std::optional<FollowedLog::Change> FollowedLog::rewrite() const
{
    switch (m_look.changed(m_path)) {
    case FileGeneration::Look::Shortened:
        return Change::Shortened;
    case FileGeneration::Look::Rewritten:
        return Change::Rewritten;
    case FileGeneration::Look::Same:
        break;
    }
    return std::nullopt;
}

bool FollowedLog::check(QString *unreachable)
{
    if (!m_follower || m_noticed)
        return true;
    QString why;
    const std::optional<FileIdentity> now = FileIdentity::ofPath(m_path, &why);
    if (!now) {
        if (unreachable)
            *unreachable = why;
        return false;
    }
    if (!m_identity)
        m_identity = now;
    // Compared before the bytes, since another file under the name could differ there too and be
    // told as Rewritten or Shortened.
    if (*now != *m_identity) {
        notice(Change::Replaced);
        return true;
    }
    if (m_lookForRewrites)
        if (const std::optional<Change> change = rewrite()) {
            notice(*change);
            return true;
        }
    for (;;) {
        // With a limit of 1000, a line of 2500 bytes takes three looks: two read 1000 each and
        // leave offset() where it was, the third reaches the line's end and moves it. A look that
        // reads less than the limit ends the loop too.
        const qint64 before = m_follower->bytesRead();
        const qint64 handedOn = m_follower->offset();
        m_follower->check();
        if (m_readLimit <= 0 || m_noticed || m_follower->offset() != handedOn
            || m_follower->bytesRead() - before < m_readLimit)
            break;
    }
    return true;
}

void FollowedLog::notice(Change change)
{
    // Set at once, while the telling waits; a second change found before then is not told, so the
    // first kind stands.
    m_noticed = true;
    if (m_tellPending)
        return;
    m_tellPending = true;
    // Not from inside the look: the owner follows the file afresh, which replaces the look.
    QTimer::singleShot(0, this, [this, change] {
        m_tellPending = false;
        emit changed(change);
    });
}

FollowedLog::Ahead FollowedLog::lineAhead(const char *text, qsizetype size, qint64 start,
                                          qint64 end) const
{
    // A copy of the scanner takes the line, so the runs stay as they were until the owner hands
    // the copy to take().
    Ahead ahead{{}, m_scanner};
    ahead.event = ahead.runs.line(text, size, start, end);
    return ahead;
}
