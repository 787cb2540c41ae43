// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/Win32SerialPort.h"
#include "sim/ModuleSimulator.h"

#include "EventLoopProbe.h"

#include <QSignalSpy>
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

QByteArray receiveReply(SerialPort &port)
{
    QByteArray received;
    // The caller compares what came, in time or not.
    (void)QTest::qWaitFor([&] { return (received += port.receive()).endsWith('\r'); }, 3000);
    return received;
}

} // namespace

void TestWin32SerialPort::talksToTheModule()
{
    Win32SerialPort port(kDevices);
    QSignalSpy failures(&port, &SerialPort::failed);
    port.setLineSettings("9600,n,8,1");
    QVERIFY(port.open().ok());
    QVERIFY(port.open().ok()); // open again while open: nothing changes
    QCOMPARE(port.lineSettings(), LineSettings{});

    // Nothing was asked, so nothing comes: a read that waited for bytes would not return.
    QCOMPARE(port.receive(), QByteArray());

    port.send("%01010E0600\r");
    port.send("#013\r");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += port.receive()).endsWith('\r') && received.size() == 13,
                             3000);
    QCOMPARE(received, "!01\r>" + ModuleSimulator::valueFor("0E", 3, 0) + "\r");
    QCOMPARE(port.receive(), QByteArray()); // taken once only
    QCOMPARE(failures.count(), 0);

    port.close();
    QVERIFY(!port.isOpen());
    port.send("#010\r"); // closed: nothing goes out, nothing fails
    QCOMPARE(port.receive(), QByteArray());
    QVERIFY(port.open().ok()); // the same port opens again for the next run
    port.send("#015\r");
    QCOMPARE(receiveReply(port), ">" + ModuleSimulator::valueFor("0E", 5, 0) + "\r");
    QCOMPARE(failures.count(), 0);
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
        QVERIFY(other.open().ok());
    }

    Win32SerialPort port(kDevices);
    port.setPortNumber(portNumber);
    const EventLoopProbe probe;
    const SerialPort::OpenResult result = port.open();
    QVERIFY2(!probe.loopRan(), "a failing open waited in the event loop");
    QCOMPARE(result.failure, failure);
    QVERIFY2(result.message.startsWith(QStringLiteral("Cannot open Com%1").arg(portNumber)),
             qPrintable(result.message));
    QVERIFY2(result.message.contains(kDevices.value(portNumber)), qPrintable(result.message));
    QVERIFY2(result.message.contains(reason), qPrintable(result.message));
    QVERIFY(!port.isOpen());
    QVERIFY(!port.open().ok()); // may be tried again and again
}

void TestWin32SerialPort::hangUpIsReportedOnceAndReleasesThePort()
{
    Win32SerialPort port(kDevices);
    port.setPortNumber(2);
    QSignalSpy failures(&port, &SerialPort::failed);
    QVERIFY(port.open().ok());
    // The module hangs up once it has answered one reading (its last reply may be lost with
    // the line): from then on a read or a write fails.
    port.send("#010\r");
    QTRY_VERIFY_WITH_TIMEOUT((port.receive(), port.send("#011\r"), failures.count() > 0), 3000);
    QCOMPARE(failures.count(), 1);
    QVERIFY(!port.isOpen());
    const QString message = failures.first().first().toString();
    QVERIFY2(message.startsWith("Lost the connection on Com2 (COM2): "), qPrintable(message));

    port.send("#012\r");
    QCOMPARE(port.receive(), QByteArray());
    QCOMPARE(failures.count(), 1);

    // The logger tries to open the port again at every step: at once, and never stuck.
    const EventLoopProbe probe;
    const SerialPort::OpenResult again = port.open();
    QVERIFY2(!probe.loopRan(), "open() after a hang-up waited in the event loop");
    QVERIFY2(!again.ok(), "the module has hung up");
    QVERIFY2(again.message.contains("Com2 (COM2)"), qPrintable(again.message));
}

QTEST_GUILESS_MAIN(TestWin32SerialPort)
#include "tst_win32serialport.moc"
