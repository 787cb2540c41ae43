// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Acknowledgements.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class QSettings;

// The acknowledgements of one data file's alarms, with who gave them and when, shared by
// every program that reads the file: the viewer's window and command line, the web front
// end and the publisher. They are kept in one file beside the data file
// ("8018.txt.acknowledgements"), one line each, only ever appended to: a writer appends
// whole lines under a lock on the file, a reader takes the lines that are whole and
// leaves a last one still being written for later. An acknowledgement given anywhere is
// seen by the others within a second (a watch on the file, and a look twice a second).
class AcknowledgementStore : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString alarmKey; // Alarm::key()
        int runNumber = 0;
        QByteArray runStamp; // the stamp of the run's first row as written, "" when unknown
        qint64 msecs = 0;
        QString user;
        QString origin; // "viewer", "web", "viewer settings" for one taken over
        qint64 end = 0; // where its line ends in the store: the store's order
    };
    struct [[nodiscard]] Result : ::Result {
        bool earlier = false; // the alarm was acknowledged before: entry is that one
        Entry entry;
    };

    // The store of the data file at dataFile, beside it unless storePath names another.
    explicit AcknowledgementStore(const QString &dataFile, const QString &storePath = QString(),
                                  QObject *parent = nullptr);

    static QString pathFor(const QString &dataFile);
    const QString &path() const { return m_path; }
    const QString &dataFile() const { return m_dataFile; }

    // Every acknowledgement, in the order they were given.
    const QVector<Entry> &entries() const { return m_entries; }
    // The first acknowledgement of each alarm of a run; runStamp, when given, leaves out
    // those of another run of the same number (a file rewritten since).
    Acknowledgements forRun(int runNumber, const QByteArray &runStamp = QByteArray()) const;
    static bool ofRun(const Entry &entry, int runNumber, const QByteArray &runStamp);

    // Keeps an acknowledgement for good, unless the alarm was acknowledged already.
    Result add(const Alarm &alarm, int runNumber, const QByteArray &runStamp,
               const QString &origin);
    Result add(Entry entry);

    // Reads what was appended since the last look; true when anything was.
    bool refresh();
    // Follows the store: changed() as soon as another program appends to it.
    void watch();

    // Takes the acknowledgements the viewer kept in its settings for this data file into
    // the store, once: they are removed from the settings when the store has them. An
    // empty text, or what failed.
    QString takeOver(QSettings &viewerSettings);

signals:
    void changed();

private:
    void look();
    QString problem(const QString &what) const;

    QString m_dataFile;
    QString m_path;
    QVector<Entry> m_entries;
    qint64 m_readEnd = 0;
    QByteArray m_firstLine; // to notice a store replaced by another one
    QFileSystemWatcher m_watcher;
    QTimer m_poll;
};
