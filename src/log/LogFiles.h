#pragma once

#include "log/FileAppend.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// The outcome of one log operation, file by file.
struct LogWriteResult {
    FileWriteResult data;
    FileWriteResult backup;

    bool anyWritten() const { return data.ok || backup.ok; }
    bool allWritten() const { return data.ok && backup.ok; }
};

// The data file and the backup file: every operation appends the same lines to the
// data file and then to the backup file, each opened, written and closed on its own.
// A failure of one file never keeps the other from its lines.
class LogFiles {
public:
    LogFiles(QString dataPath, QString backupPath);

    // "Start,<name>", the header line, and ",," followed by the eight range texts.
    LogWriteResult appendStartBlock(const QString &testName, const QStringList &rangeTexts) const;
    // "MM/DD/YYYY,HH:MM" followed by the eight values exactly as the module sent them.
    LogWriteResult appendDataRow(const QString &date, const QString &time,
                                 const std::array<QByteArray, 8> &values) const;
    // "Stop,<name>".
    LogWriteResult appendStopLine(const QString &testName) const;

    const QString &dataPath() const { return m_dataPath; }
    const QString &backupPath() const { return m_backupPath; }

private:
    LogWriteResult appendToBoth(const QByteArray &lines) const;

    QString m_dataPath;
    QString m_backupPath;
};
