// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "SerialPortContract.h"
#include "SimulatedSerialPort.h"
#include "VirtualTime.h"

#include <QTest>

// The port the scan's suites drive, held to the contract of the real ports, so that what
// those suites show of the logger holds on a real line too.
class TestSimulatedSerialPort : public QObject {
    Q_OBJECT
private slots:
    void talksToTheModule_data();
    void talksToTheModule();
    void openFailures();
    void hangUpIsReportedOnceAndReleasesThePort();
};

namespace {

// Virtual time, advanced in steps of 10 ms while the condition does not hold.
SerialPortContract::WaitFor waitIn(VirtualTime &time)
{
    return [&time](const std::function<bool()> &done, int ms) {
        for (int waited = 0; !done(); waited += 10) {
            if (waited >= ms)
                return false;
            time.advance(10);
        }
        return true;
    };
}

} // namespace

void TestSimulatedSerialPort::talksToTheModule_data()
{
    QTest::addColumn<int>("replyDelay");
    QTest::newRow("replies at once") << 0;
    QTest::newRow("replies 500 ms late") << 500;
}

void TestSimulatedSerialPort::talksToTheModule()
{
    QFETCH(int, replyDelay);
    VirtualTime time;
    SimulatorFaults faults;
    faults.replyDelay = std::chrono::milliseconds(replyDelay);
    SimulatedSerialPort port(time, faults);
    port.setPortNumber(1);
    SerialPortContract::talksToTheModule(port, waitIn(time));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(port.lineSettings, QStringLiteral("9600,n,8,1"));
}

void TestSimulatedSerialPort::openFailures()
{
    VirtualTime time;
    SimulatedSerialPort port(time);
    port.setPortNumber(2);
    port.failOpens(
        QStringLiteral("Cannot open Com2 (simulated): another program is using the port."),
        SerialPort::OpenFailure::Busy);
    SerialPortContract::failsToOpen(port, QStringLiteral("simulated"),
                                    QStringLiteral("another program is using the port"),
                                    SerialPort::OpenFailure::Busy);
}

void TestSimulatedSerialPort::hangUpIsReportedOnceAndReleasesThePort()
{
    VirtualTime time;
    SimulatedSerialPort port(time);
    port.setPortNumber(1);
    SerialPortContract::reportsAHangUpOnceAndReleasesThePort(
        port,
        [&] {
            port.loseConnection(
                QStringLiteral("Lost the connection on Com1 (simulated): the line went dead."));
            return QString();
        },
        waitIn(time));
}

QTEST_GUILESS_MAIN(TestSimulatedSerialPort)
#include "tst_simulatedserialport.moc"
