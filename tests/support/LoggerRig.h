#pragma once

#include "FakeWindow.h"
#include "SimulatedSerialPort.h"
#include "TestFiles.h"
#include "VirtualTime.h"
#include "core/Logger.h"

#include <QTemporaryDir>

// The logger core wired to a fake window, the simulated module and real files in a
// fresh folder, all in virtual time. Start-up has run.
struct LoggerRig {
    explicit LoggerRig(SimulatorFaults faults = {}, TimeSource *clock = nullptr);

    QString dataPath() const { return dir.filePath(QStringLiteral("derider/data/8018.txt")); }
    QString backupPath() const { return dir.filePath(QStringLiteral("derider/backup/8018.bak")); }
    QByteArray data() const { return readAll(dataPath()); }
    QByteArray backup() const { return readAll(backupPath()); }
    QList<QByteArray> dataLines() const;
    int rows() const; // data rows in the data file

    void click() { logger.Command1_Click(); }
    bool running() const { return logger.state().isRunning(); }
    // Advances until the data file holds `count` rows in all, at most `limit` ms.
    bool runUntilRows(int count, qint64 limit = 3600 * 1000);

    QTemporaryDir dir;
    VirtualTime time;
    FakeWindow window;
    SimulatedSerialPort port;
    Logger logger;
};
