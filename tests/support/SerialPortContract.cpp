// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "SerialPortContract.h"

#include "EventLoopProbe.h"
#include "sim/ModuleSimulator.h"

#include <QSignalSpy>
#include <QTest>

namespace SerialPortContract {

namespace {

// What came until a whole reply did, or until the wait ran out: the caller compares.
QByteArray replyOf(SerialPort &port, const WaitFor &waitFor)
{
    QByteArray received;
    (void)waitFor([&] { return (received += port.receive()).endsWith('\r'); }, 3000);
    return received;
}

} // namespace

bool waitInRealTime(const std::function<bool()> &done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

void talksToTheModule(SerialPort &port, const WaitFor &waitFor)
{
    QSignalSpy failures(&port, &SerialPort::failed);
    port.setLineSettings("9600,n,8,1");
    QVERIFY(port.open().ok);
    QVERIFY(port.open().ok); // open again while open: nothing changes
    QVERIFY(port.isOpen());

    // Nothing was asked, so nothing comes: a read that waited for bytes would not return.
    QCOMPARE(port.receive(), QByteArray());

    port.send("%01010E0600\r");
    port.send("#013\r");
    QByteArray received;
    QVERIFY(waitFor([&] { return (received += port.receive()).size() >= 13; }, 3000));
    QCOMPARE(received, "!01\r>" + ModuleSimulator::valueFor("0E", 3, 0) + "\r");
    QCOMPARE(port.receive(), QByteArray()); // taken once only
    QCOMPARE(failures.count(), 0);

    port.close();
    QVERIFY(!port.isOpen());
    port.send("#010\r"); // closed: nothing goes out, nothing fails
    QCOMPARE(port.receive(), QByteArray());
    QVERIFY(port.open().ok); // the same port opens again for the next run
    port.send("#015\r");
    // The first reply is the later command's: the one sent while closed never went out.
    QCOMPARE(replyOf(port, waitFor), ">" + ModuleSimulator::valueFor("0E", 5, 0) + "\r");
    QCOMPARE(failures.count(), 0);
}

void failsToOpen(SerialPort &port, const QString &device, const QString &reason,
                 SerialPort::OpenFailure failure)
{
    const EventLoopProbe probe;
    const SerialPort::OpenResult result = port.open();
    QVERIFY2(!probe.loopRan(), "a failing open waited in the event loop");
    QVERIFY(!result.ok);
    QCOMPARE(result.reason, failure); // what an outage's reopen acts on
    QVERIFY2(result.error.startsWith(QStringLiteral("Cannot open %1").arg(port.portLabel())),
             qPrintable(result.error));
    QVERIFY2(result.error.contains(device), qPrintable(result.error));
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.open().reason, failure); // may be tried again and again
}

void reportsAHangUpOnceAndReleasesThePort(SerialPort &port, const std::function<QString()> &hangUp,
                                          const WaitFor &waitFor,
                                          const std::function<void()> &whileDead)
{
    QSignalSpy failures(&port, &SerialPort::failed);
    QVERIFY(port.open().ok);
    const QString where = port.where();
    if (const QString cannot = hangUp(); !cannot.isEmpty())
        QSKIP(qPrintable(cannot));
    // A read or a write finds the line dead (the last reply may be lost with it).
    QVERIFY(
        waitFor([&] { return (port.receive(), port.send("#011\r"), failures.count() > 0); }, 3000));
    QCOMPARE(failures.count(), 1);
    QVERIFY(!port.isOpen());
    const QString message = failures.first().first().toString();
    QVERIFY2(message.startsWith(QStringLiteral("Lost the connection on %1: ").arg(where)),
             qPrintable(message));

    port.send("#012\r");
    QCOMPARE(port.receive(), QByteArray());
    QCOMPARE(failures.count(), 1);
    if (whileDead) {
        whileDead();
        if (QTest::currentTestFailed())
            return;
    }

    // The logger tries to open the port again at every step: at once, and never stuck.
    const EventLoopProbe probe;
    const SerialPort::OpenResult again = port.open();
    QVERIFY2(!probe.loopRan(), "open() after a hang-up waited in the event loop");
    if (!again.ok)
        QVERIFY2(again.error.contains(where), qPrintable(again.error));
}

} // namespace SerialPortContract
