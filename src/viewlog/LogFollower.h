// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/LogInput.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Watches a log file that the logger appends to and hands on the whole lines added since
// the last look. Each look opens the file read-only, reads the bytes it has not read yet,
// and closes it again; an unfinished last line waits for its line end.
class LogFollower : public QObject {
    Q_OBJECT
public:
    LogFollower(QString path, qint64 offset, QObject *parent = nullptr);

    void start();
    // The file that the offset was read from. Once set, another file under the path (one
    // renamed over it) is reported by fileReplaced() and not read.
    void setFile(const LogInput::Identity &file) { m_file = file; }
    // Just past the last whole line handed on.
    qint64 offset() const { return m_offset - m_pending.size(); }
    qint64 bytesRead() const { return m_bytesRead; } // all bytes read, for the benchmark
    static constexpr int kCheckIntervalMs = 500;

public slots:
    void check();

signals:
    void linesAppended(const QByteArray &lines);
    // The file is now shorter than what was read of it: it was replaced or cut.
    void fileShrank();
    // Another file now stands under the path.
    void fileReplaced();

private:
    QString m_path;
    qint64 m_offset = 0;
    qint64 m_bytesRead = 0;
    QByteArray m_pending; // an unfinished last line
    LogInput::Identity m_file;
    QFileSystemWatcher m_watcher;
    QTimer m_timer;
};
