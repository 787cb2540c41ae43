// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/LogFollower.h"

#include "viewlog/ReadPlatform.h"

#include <QFile>
#include <QFileInfo>

LogFollower::LogFollower(QString path, qint64 offset, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_offset(offset)
{
    // The watcher sees most appends at once; the timer catches those it misses (a file
    // system without change notices, a file replaced under the watch).
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LogFollower::check);
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LogFollower::check);
}

void LogFollower::start()
{
    if (!m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
    m_timer.start();
}

void LogFollower::check()
{
    // Most looks find nothing new: a look at the size and the identity answers them.
    const QFileInfo info(m_path);
    if (!info.exists())
        return;
    const LogInput::Identity now = LogInput::identityOf(m_path);
    if (m_file.exists && now.exists && now != m_file) {
        emit fileReplaced();
        return;
    }
    if (info.size() == m_offset)
        return;
    if (m_watcher.files().isEmpty())
        m_watcher.addPath(m_path);
    QFile file;
    if (!ReadPlatform::openShared(file, m_path))
        return;
    // What was opened is the file looked at, not one renamed over it since.
    const LogInput::Identity opened = LogInput::identityOf(file);
    if (m_file.exists && opened != m_file) {
        emit fileReplaced();
        return;
    }
    m_file = opened;
    const qint64 size = file.size();
    if (size < m_offset) {
        m_offset = size;
        m_pending.clear();
        emit fileShrank();
        return;
    }
    if (size == m_offset || !file.seek(m_offset))
        return;
    const QByteArray added = file.read(size - m_offset);
    file.close();
    m_bytesRead += added.size();
    m_offset += added.size();
    m_pending += added;
    const qsizetype lastLf = m_pending.lastIndexOf('\n');
    if (lastLf < 0)
        return;
    const QByteArray lines = m_pending.left(lastLf + 1);
    m_pending.remove(0, lastLf + 1);
    emit linesAppended(lines);
}
