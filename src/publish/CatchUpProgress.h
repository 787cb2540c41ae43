// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

// Tells how the publishing of a backlog goes, every 10 s while more of the file is left
// than one look reads: the rows the broker took so far and about how many are left (from
// the bytes left, at the bytes a row took so far); and once, when it has caught up.
class CatchUpProgress : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kToldEvery{10000};

    // `tell` writes a line to the log.
    CatchUpProgress(std::function<void(const QString &)> tell, qint64 lookBytes,
                    std::chrono::milliseconds every = kToldEvery, QObject *parent = nullptr);

    // Publishing of the data file at `path` begins or goes on.
    void start(const QString &path);
    void stop();
    // The broker took a row: the rows before `committed` are published.
    void rowSent(qint64 committed);

    qint64 rowsSent() const { return m_sent; }

private:
    void tick();

    std::function<void(const QString &)> m_tell;
    qint64 m_lookBytes = 0;
    QTimer m_timer;
    QString m_path;
    qint64 m_from = -1; // the offset after the first row sent, where the count of bytes begins
    qint64 m_committed = 0;
    qint64 m_sent = 0;
    bool m_told = false;
};
