// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "SerialPortContract.h"
#include "module/Win32SerialPort.h"

#include <QTest>

#include <qt_windows.h>

// The Win32 port against the simulated module. The test's runner maps COM1 to a module that
// answers and COM2 to one that hangs up after its first reading; no other port exists.
class TestWin32SerialPort : public QObject {
    Q_OBJECT
private slots:
    void talksToTheModule();
    void openFailures_data();
    void openFailures();
    void hangUpIsReportedOnceAndReleasesThePort();
};

namespace {

const QMap<int, QString> kDevices{{1, "COM1"}, {2, "COM2"}, {3, "COM57"}};

bool runsUnderWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace

void TestWin32SerialPort::talksToTheModule()
{
    Win32SerialPort port(kDevices);
    SerialPortContract::talksToTheModule(port, SerialPortContract::waitInRealTime);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(port.lineSettings(), LineSettings{});
}

void TestWin32SerialPort::openFailures_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<bool>("holdIt");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<SerialPort::OpenFailure>("failure");
    QTest::newRow("missing port") << 3 << false << "the port does not exist"
                                  << SerialPort::OpenFailure::Absent;
    QTest::newRow("held by another program")
        << 1 << true << "another program is using the port" << SerialPort::OpenFailure::Busy;
    QTest::newRow("no device set")
        << 4 << false << "no device is set for this port" << SerialPort::OpenFailure::Absent;
}

void TestWin32SerialPort::openFailures()
{
    QFETCH(int, portNumber);
    QFETCH(bool, holdIt);
    QFETCH(QString, reason);
    QFETCH(SerialPort::OpenFailure, failure);

    Win32SerialPort other(kDevices);
    if (holdIt) {
        if (runsUnderWine())
            QSKIP("Wine lets two handles share a COM port; Windows gives the second one "
                  "ERROR_ACCESS_DENIED");
        QVERIFY(other.open().ok);
    }

    Win32SerialPort port(kDevices);
    port.setPortNumber(portNumber);
    SerialPortContract::failsToOpen(port, kDevices.value(portNumber), reason, failure);
}

void TestWin32SerialPort::hangUpIsReportedOnceAndReleasesThePort()
{
    Win32SerialPort port(kDevices);
    port.setPortNumber(2);
    // The module hangs up once it has answered one reading (its last reply may be lost with
    // the line): from then on a read or a write fails.
    const auto hangUp = [&] {
        port.send("#010\r");
        return QString();
    };
    SerialPortContract::reportsAHangUpOnceAndReleasesThePort(port, hangUp,
                                                             SerialPortContract::waitInRealTime);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!port.open().ok, "the module has hung up");
}

QTEST_GUILESS_MAIN(TestWin32SerialPort)
#include "tst_win32serialport.moc"
