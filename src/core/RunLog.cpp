#include "core/RunLog.h"

#include "core/WindowOperations.h"

#include <QDir>

RunLog::RunLog(const LoggerState &state, WindowOperations &window)
    : m_state(state)
    , m_window(window)
{}

LogFiles RunLog::files() const
{
    return LogFiles(m_state.DataFile, m_state.BackupFile);
}

LogWriteResult RunLog::appendStartBlock(const QString &testName, const QStringList &rangeTexts)
{
    const LogWriteResult result = files().appendStartBlock(testName, rangeTexts);
    if (result.anyWritten()) {
        report(result);
        return result;
    }
    m_dataFailing = m_backupFailing = true;
    m_window.showProblem(
        QStringLiteral("The run was not started: neither log file can be written. Data file %1: "
                       "%2. Backup file %3: %4. Check that the disk has space and the folders "
                       "can be written, then press Start again.")
            .arg(QDir::toNativeSeparators(m_state.DataFile), result.data.error,
                 QDir::toNativeSeparators(m_state.BackupFile), result.backup.error));
    return result;
}

LogWriteResult RunLog::appendDataRow(const QString &date, const QString &time,
                                     const std::array<QByteArray, kChannelCount> &values)
{
    const LogWriteResult result = files().appendDataRow(date, time, values);
    report(result);
    return result;
}

LogWriteResult RunLog::appendStopLine(const QString &testName)
{
    const LogWriteResult result = files().appendStopLine(testName);
    report(result);
    return result;
}

void RunLog::report(const LogWriteResult &result)
{
    const bool dataNew = !result.data.ok && !m_dataFailing;
    const bool backupNew = !result.backup.ok && !m_backupFailing;
    m_dataFailing = !result.data.ok;
    m_backupFailing = !result.backup.ok;
    if (!dataNew && !backupNew)
        return;

    const QString data = QDir::toNativeSeparators(m_state.DataFile);
    const QString backup = QDir::toNativeSeparators(m_state.BackupFile);
    const QString fix = QStringLiteral("Check that the disk has space and the folder can be "
                                       "written; writing resumes by itself once it can.");
    if (!result.anyWritten()) {
        m_window.showProblem(QStringLiteral("Cannot write to either log file. Data file %1: %2. "
                                            "Backup file %3: %4. The scan goes on, but its rows "
                                            "are not saved until a file can be written. %5")
                                 .arg(data, result.data.error, backup, result.backup.error, fix));
    } else if (dataNew) {
        m_window.showProblem(QStringLiteral("Cannot write to the data file %1: %2. Every line "
                                            "still goes to the backup file %3. %4")
                                 .arg(data, result.data.error, backup, fix));
    } else {
        m_window.showProblem(QStringLiteral("Cannot write to the backup file %1: %2. Every line "
                                            "still goes to the data file %3. %4")
                                 .arg(backup, result.backup.error, data, fix));
    }
}
