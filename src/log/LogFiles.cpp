#include "log/LogFiles.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kHeaderLine[] = "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7";

// Texts the operator typed go to the file in the system's 8-bit encoding.
QByteArray operatorText(const QString &text)
{
    return text.toLocal8Bit();
}

} // namespace

LogFiles::LogFiles(QString dataPath, QString backupPath)
    : m_dataPath(std::move(dataPath))
    , m_backupPath(std::move(backupPath))
{}

LogWriteResult LogFiles::appendStartBlock(const QString &testName,
                                          const QStringList &rangeTexts) const
{
    QByteArray lines = "Start," + operatorText(testName) + kLineEnd;
    lines += kHeaderLine;
    lines += kLineEnd;
    lines += ",";
    for (const QString &range : rangeTexts)
        lines += "," + operatorText(range);
    lines += kLineEnd;
    return appendToBoth(lines);
}

LogWriteResult LogFiles::appendDataRow(const QString &date, const QString &time,
                                       const std::array<QByteArray, 8> &values) const
{
    QByteArray line = date.toLatin1() + "," + time.toLatin1();
    for (const QByteArray &value : values)
        line += "," + value;
    line += kLineEnd;
    return appendToBoth(line);
}

LogWriteResult LogFiles::appendStopLine(const QString &testName) const
{
    return appendToBoth("Stop," + operatorText(testName) + kLineEnd);
}

LogWriteResult LogFiles::appendToBoth(const QByteArray &lines) const
{
    LogWriteResult result;
    result.data = appendToFile(m_dataPath, lines);
    result.backup = appendToFile(m_backupPath, lines);
    return result;
}
