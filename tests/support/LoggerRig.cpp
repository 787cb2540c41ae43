#include "LoggerRig.h"

#include <QDir>

namespace {

// Real files, on a memory file system where there is one: syncing each row to a disk
// would make a day of scans take minutes.
QString scratchTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        return shm + QStringLiteral("/tc8018-test-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/tc8018-test-XXXXXX");
}

} // namespace

LoggerRig::LoggerRig(SimulatorFaults faults, TimeSource *clock)
    : dir(scratchTemplate())
    , port(time, faults)
    , logger(window, port, clock ? *clock : time,
             {dir.filePath(QStringLiteral("derider/data/8018.txt")),
              dir.filePath(QStringLiteral("derider/backup/8018.bak"))})
{
    logger.Form_Load();
}

QList<QByteArray> LoggerRig::dataLines() const
{
    QList<QByteArray> lines = data().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(1); // the CR
    return lines;
}

int LoggerRig::rows() const
{
    int count = 0;
    for (const QByteArray &line : dataLines())
        count += line.size() > 2 && line[2] == '/' ? 1 : 0;
    return count;
}

bool LoggerRig::runUntilRows(int count, qint64 limit)
{
    // The row is written as TimerUser fires; counting the display writes avoids
    // reading the files at every step.
    const int displayWritesPerRow = kChannelCount;
    const int target = window.readingWrites + (count - rows()) * displayWritesPerRow;
    return time.advanceUntil([&] { return window.readingWrites >= target; }, limit);
}
