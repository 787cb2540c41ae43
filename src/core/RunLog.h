#pragma once

#include "core/LoggerState.h"
#include "log/LogFiles.h"

class WindowOperations;

// Writes the run's lines to the data file and the backup file and tells the operator
// when a file fails: once, and again only after that file has worked in between.
class RunLog {
public:
    RunLog(const LoggerState &state, WindowOperations &window);

    // When neither file takes the start block the run must not start: this is reported
    // as such, and the result says so.
    LogWriteResult appendStartBlock(const QString &testName, const QStringList &rangeTexts);
    LogWriteResult appendDataRow(const QString &date, const QString &time,
                                 const std::array<QByteArray, kChannelCount> &values);
    LogWriteResult appendStopLine(const QString &testName);

private:
    LogFiles files() const;
    void report(const LogWriteResult &result);

    const LoggerState &m_state;
    WindowOperations &m_window;
    bool m_dataFailing = false;
    bool m_backupFailing = false;
};
