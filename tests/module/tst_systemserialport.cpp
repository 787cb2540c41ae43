// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "EventLoopProbe.h"
#include "ProcessorTime.h"
#include "SerialPortContract.h"
#include "module/SystemSerialPort.h"
#include "sim/PtyModule.h"
#include "sim/UniqueFd.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

enum class Device { Missing, TheModuleHeldByAnotherProgram, NotASerialPort, NoneSet };
enum class HangUp { ModuleEndClosed, LineHungUp };

} // namespace

// The QSerialPort implementation against the simulated module on a real pseudo-terminal.
class TestSystemSerialPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void talksToTheModule();
    void commandsReachASlowLineWholeAndInOrder();
    void portNumberChoosesTheDevice();
    void openFailures_data();
    void openFailures();
    void hangUpIsReportedOnceAndReleasesThePort_data();
    void hangUpIsReportedOnceAndReleasesThePort();
    void lostPortOpensAgainOnTheSameLink();
    void opensOnALineClearOfWhatCameBefore();
    void failedReadsFromOutside_data();
    void failedReadsFromOutside();
    void failedLineSettingIsTheOpensResult();

private:
    std::unique_ptr<PtyModule> m_module;
};

void TestSystemSerialPort::init()
{
    m_module = std::make_unique<PtyModule>();
    QString error;
    if (!m_module->open(&error))
        QSKIP(qPrintable("no pseudo-terminal here: " + error));
}

void TestSystemSerialPort::talksToTheModule()
{
    SystemSerialPort port({{1, m_module->devicePath()}});
    SerialPortContract::talksToTheModule(port, SerialPortContract::waitInRealTime);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(port.lineSettings(), LineSettings{});
    // The line keeps the order, and what was sent while closed never reached the module.
    QCOMPARE(m_module->received(), QByteArray("%01010E0600\r#013\r#015\r"));
}

// A line that takes bytes more slowly than they are sent: a pseudo-terminal whose far end
// reads a little now and then, so the system's buffer fills and the port has to keep the
// rest. Whatever the port keeps leaves before a later command, however the room comes.
void TestSystemSerialPort::commandsReachASlowLineWholeAndInOrder()
{
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    QVERIFY2(master.get() >= 0, std::strerror(errno));
    QVERIFY(::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0);
    SystemSerialPort port({{1, QString::fromLocal8Bit(::ptsname(master.get()))}});
    QSignalSpy failures(&port, &SerialPort::failed);
    QVERIFY(port.open().ok());

    QByteArray arrived;
    const auto takeSome = [&](int most) {
        char chunk[4096];
        const ssize_t got = ::read(master.get(), chunk, size_t(std::min<int>(most, sizeof chunk)));
        if (got > 0)
            arrived.append(chunk, got);
    };
    QByteArray sent;
    const auto sendCommand = [&](int n) {
        const QByteArray command = "#01" + QByteArray::number(n).rightJustified(5, '0') + '\r';
        sent += command;
        port.send(command);
    };
    // Far more than the system's buffer takes, with nobody reading.
    int n = 0;
    for (; n < 4000; ++n)
        sendCommand(n);
    // Now a little room now and then, each time less than the commands sent meanwhile.
    for (; n < 8000; ++n) {
        sendCommand(n);
        if (n % 10 == 0)
            takeSome(64);
    }
    QTRY_VERIFY_WITH_TIMEOUT((takeSome(4096), arrived.size() >= sent.size()), 10000);
    QCOMPARE(arrived.size(), sent.size());
    const qsizetype firstDifference =
        std::mismatch(sent.cbegin(), sent.cend(), arrived.cbegin()).first - sent.cbegin();
    QVERIFY2(arrived == sent,
             qPrintable(QStringLiteral("the bytes differ from byte %1: sent \"%2\", arrived \"%3\"")
                            .arg(firstDifference)
                            .arg(QString::fromLatin1(sent.mid(firstDifference, 27)),
                                 QString::fromLatin1(arrived.mid(firstDifference, 27)))));
    QCOMPARE(failures.count(), 0);
}

void TestSystemSerialPort::portNumberChoosesTheDevice()
{
    SystemSerialPort port({{1, "/nonexistent/tty-com1"}, {2, m_module->devicePath()}});
    port.setPortNumber(2);
    QVERIFY(port.open().ok());
    QCOMPARE(port.portLabel(), QStringLiteral("Com2"));
}

void TestSystemSerialPort::openFailures_data()
{
    QTest::addColumn<Device>("which");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<SerialPort::OpenFailure>("failure");
    QTest::newRow("missing device")
        << Device::Missing << "does not exist" << SerialPort::OpenFailure::Absent;
    QTest::newRow("held by another program")
        << Device::TheModuleHeldByAnotherProgram << "another program is using the port"
        << SerialPort::OpenFailure::Busy;
    QTest::newRow("not a serial port")
        << Device::NotASerialPort << "Check" << SerialPort::OpenFailure::NotSerialPort;
    QTest::newRow("no device set")
        << Device::NoneSet << "no device is set for this port" << SerialPort::OpenFailure::Absent;
}

void TestSystemSerialPort::openFailures()
{
    QFETCH(Device, which);
    QFETCH(QString, reason);
    QFETCH(SerialPort::OpenFailure, failure);
    const QString device = which == Device::Missing ? QStringLiteral("/nonexistent/ttyUSB9")
                           : which == Device::NotASerialPort ? QStringLiteral("/dev/null")
                           : which == Device::NoneSet        ? QString()
                                                             : m_module->devicePath();
    QSerialPort other(device);
    if (which == Device::TheModuleHeldByAnotherProgram)
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));

    SystemSerialPort port({{1, device}});
    if (which == Device::NoneSet)
        port.setPortNumber(4);
    SerialPortContract::failsToOpen(port, device, reason, failure);
}

void TestSystemSerialPort::hangUpIsReportedOnceAndReleasesThePort_data()
{
    QTest::addColumn<HangUp>("how");
    // The module's end closes: reads fail with an input/output error.
    QTest::newRow("the module's end closed") << HangUp::ModuleEndClosed;
    // The line itself is hung up, as when a USB adapter is pulled out: reads find an end of
    // file, with no error of their own.
    QTest::newRow("the line hung up") << HangUp::LineHungUp;
}

void TestSystemSerialPort::hangUpIsReportedOnceAndReleasesThePort()
{
    QFETCH(HangUp, how);
    SystemSerialPort port({{1, m_module->devicePath()}});
    QSignalSpy failures(&port, &SerialPort::failed);
    const auto hangUp = [&] {
        if (how == HangUp::ModuleEndClosed) {
            m_module->hangUp();
            return QString();
        }
        const int line = ::open(QFile::encodeName(m_module->devicePath()).constData(),
                                O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (line < 0)
            return "cannot open the line: " + QString::fromLocal8Bit(std::strerror(errno));
        const bool hungUp = ::ioctl(line, TIOCVHANGUP) == 0;
        const int reason = errno;
        ::close(line);
        return hungUp ? QString()
                      : "this user cannot hang up a terminal line: "
                            + QString::fromLocal8Bit(std::strerror(reason));
    };
    const auto whileDead = [&] {
        const QString message = failures.first().first().toString();
        QVERIFY2(message.contains(m_module->devicePath())
                     && message.contains("the device was unplugged or hung up"),
                 qPrintable(message));
        // No stream of errors and no busy loop once the line is dead.
        const double cpuBefore = processCpuSeconds();
        QTest::qWait(500);
        QCOMPARE(failures.count(), 1);
        QVERIFY2(processCpuSeconds() - cpuBefore < 0.1, "the dead port keeps the process busy");
    };
    SerialPortContract::reportsAHangUpOnceAndReleasesThePort(
        port, hangUp, SerialPortContract::waitInRealTime, whileDead);
}

void TestSystemSerialPort::lostPortOpensAgainOnTheSameLink()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("usb-RazuvUzozuv_8018-if00");
    PtyModule module;
    module.setLinkPath(link);
    QVERIFY(module.open());
    SystemSerialPort port({{1, link}});
    QSignalSpy failures(&port, &SerialPort::failed);
    QVERIFY(port.open().ok());

    module.hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 2000);
    const SerialPort::OpenResult gone = port.open();
    QVERIFY(gone.failure == SerialPort::OpenFailure::Absent);

    QVERIFY(module.open()); // a new device behind the same link
    const EventLoopProbe probe;
    QVERIFY(port.open().ok());
    QVERIFY2(!probe.loopRan(), "opening waited in the event loop");
    QTRY_VERIFY_WITH_TIMEOUT(probe.loopRan(), 2000);
    QCOMPARE(module.lineSettings(), "9600,n,8,1"); // set again on the new device

    port.send("#013\r");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += port.receive()).endsWith('\r'), 2000);
    QCOMPARE(module.received(), QByteArray("#013\r"));
    QCOMPARE(failures.count(), 1);
}

// The module's end of the line stays open while the port is closed: a reply that came
// then, which nobody collected, is gone when the port opens again, and the next command's
// reply comes alone.
void TestSystemSerialPort::opensOnALineClearOfWhatCameBefore()
{
    SystemSerialPort port({{1, m_module->devicePath()}});
    QVERIFY(port.open().ok());
    port.send("#011\r");
    port.close(); // before the reply is read: the module answers a closed port
    QTRY_VERIFY_WITH_TIMEOUT(m_module->received().endsWith("#011\r"), 2000);

    QVERIFY(port.open().ok());
    port.send("#012\r");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += port.receive()).endsWith('\r'), 2000);
    QCOMPARE(received, ">" + ModuleSimulator::valueFor("0F", 2, 0) + '\r');
}

void TestSystemSerialPort::failedReadsFromOutside_data()
{
    // The first read of the device, made to fail by strace in another process's port.
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("lost");
    QTest::newRow("no byte yet") << "EAGAIN" << false;
    QTest::newRow("interrupted by a signal") << "EINTR" << false;
    QTest::newRow("the device failed") << "EIO" << true;
}

void TestSystemSerialPort::failedReadsFromOutside()
{
    QFETCH(QString, error);
    QFETCH(bool, lost);
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/install-deps installs it)");

    QProcess probe;
    probe.start(strace, {"-f", "-qq", "-o", "/dev/null", "-P", m_module->devicePath(), "-e",
                         "trace=openat,read", "-e", "inject=read:error=" + error + ":when=1",
                         QCoreApplication::applicationDirPath() + "/read_probe",
                         m_module->devicePath(), "#010"});
    QSignalSpy finished(&probe, &QProcess::finished);
    QVERIFY2(probe.waitForStarted(10000), qPrintable(probe.errorString()));
    QVERIFY2(finished.wait(30000), "the probe did not end within 30 s");
    const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
    if (errors.contains("ptrace"))
        QSKIP(qPrintable("strace cannot trace here: " + errors));

    QCOMPARE(output.count("failed: "), lost ? 1 : 0);
    if (lost) {
        QVERIFY2(output.contains("Lost the connection on Com1"), qPrintable(output + errors));
    } else {
        QVERIFY2(output.contains(QRegularExpression("reply: >[+-]\\d")),
                 qPrintable(output + errors));
    }
}

// Each line call of an open made to fail in turn, under strace in the probe's process: from
// that call on, every one fails, as on a device that went away while it was being set up.
// The open then says it failed, naming the port and the reason, or it works; never an open
// that reports success and then a lost connection.
void TestSystemSerialPort::failedLineSettingIsTheOpensResult()
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/install-deps installs it)");
    const QString probePath = QCoreApplication::applicationDirPath() + "/read_probe";
    const auto runProbe = [&](const QStringList &straceOptions, QString *errors) {
        errors->clear();
        QProcess probe;
        QSignalSpy finished(&probe, &QProcess::finished); // the module answers meanwhile
        probe.start(strace, QStringList{"-f", "-qq", "-P", m_module->devicePath()} + straceOptions
                                + QStringList{probePath, m_module->devicePath(), "#010"});
        if (!probe.waitForStarted(10000) || !finished.wait(30000))
            return QStringLiteral("the probe did not end: ") + probe.errorString();
        *errors = QString::fromLocal8Bit(probe.readAllStandardError());
        return QString::fromLocal8Bit(probe.readAllStandardOutput());
    };

    // How many line calls an open that succeeds makes before the first command goes out.
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace");
    QString errors;
    const QString healthy = runProbe({"-o", trace, "-e", "trace=ioctl,write"}, &errors);
    if (errors.contains("ptrace"))
        QSKIP(qPrintable("strace cannot trace here: " + errors));
    QVERIFY2(healthy.contains("reply: >"), qPrintable(healthy + errors));
    QFile traceFile(trace);
    QVERIFY(traceFile.open(QIODevice::ReadOnly));
    const QString calls = QString::fromLocal8Bit(traceFile.readAll());
    const qsizetype firstWrite =
        calls.indexOf(QRegularExpression("^\\d*\\s*write\\(", QRegularExpression::MultilineOption));
    QVERIFY(firstWrite > 0);
    const int openCalls = int(calls.left(firstWrite).count(QRegularExpression("\\bioctl\\(")));
    QVERIFY(openCalls > 0);

    int settingsRefused = 0;
    for (int failing = 1; failing <= openCalls; ++failing) {
        const QString output =
            runProbe({"-o", "/dev/null", "-e", "trace=ioctl", "-e",
                      QStringLiteral("inject=ioctl:error=EIO:when=%1+").arg(failing)},
                     &errors);
        const QString what = QStringLiteral("line call %1 of %2 failing: %3")
                                 .arg(failing)
                                 .arg(openCalls)
                                 .arg(output + errors);
        QVERIFY2(!output.contains("failed: "), qPrintable(what));
        if (output.contains("reply: >"))
            continue; // a call whose failure the port could do without
        QVERIFY2(output.startsWith("Cannot ") && output.contains("Com1")
                     && output.contains("Input/output error") && !output.contains("reply:"),
                 qPrintable(what));
        settingsRefused += output.startsWith("Cannot set ");
    }
    QVERIFY2(settingsRefused > 0, "no failed line setting was told as one");
}

QTEST_GUILESS_MAIN(TestSystemSerialPort)
#include "tst_systemserialport.moc"
