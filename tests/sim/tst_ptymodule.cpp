// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "sim/PtyModule.h"
#include "sim/UniqueFd.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>

namespace {

// The descriptors this process holds now.
QStringList openDescriptors()
{
    // QDir::System lets in entries that lead to devices, pipes and sockets, which is what a
    // pseudo-terminal's descriptors are.
    QStringList fds =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System);
    fds.sort();
    return fds;
}

enum class Cycle { FailingOpen, HangUp, HangUpFor, OpenWhileOpen, ModuleHangsUp };

} // namespace

// The simulated module's pseudo-terminal: what it holds of the process across the opens
// and outages a long drill puts it through.
class TestPtyModule : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void holdsNothingAfterRepeatedCycles_data();
    void holdsNothingAfterRepeatedCycles();
    void descriptorsCloseOnExec();
};

// Qt Test runs this once before the other slots, and a skip here skips them all.
void TestPtyModule::initTestCase()
{
    if (!QDir(QStringLiteral("/proc/self/fd")).exists())
        QSKIP("no /proc/self/fd here to count descriptors with");
    PtyModule module;
    QString error;
    if (!module.open(&error))
        QSKIP(qPrintable("no pseudo-terminal here: " + error));
}

void TestPtyModule::holdsNothingAfterRepeatedCycles_data()
{
    QTest::addColumn<Cycle>("cycle");
    QTest::newRow("open fails at its last step (the link)") << Cycle::FailingOpen;
    QTest::newRow("open, hang up") << Cycle::HangUp;
    QTest::newRow("open, outage, back") << Cycle::HangUpFor;
    QTest::newRow("open again while open") << Cycle::OpenWhileOpen;
    QTest::newRow("the module hangs up after a reply") << Cycle::ModuleHangsUp;
}

void TestPtyModule::holdsNothingAfterRepeatedCycles()
{
    QFETCH(Cycle, cycle);
    QTemporaryDir dir;
    SimulatorFaults faults;
    if (cycle == Cycle::ModuleHangsUp)
        faults.hangUpAfter = 1;
    PtyModule module(faults);
    // The folder no-such-folder is never made, so the link cannot be created and open() fails at
    // that step.
    module.setLinkPath(dir.filePath(cycle == Cycle::FailingOpen ? "no-such-folder/com1" : "com1"));
    QSignalSpy hungUp(&module, &PtyModule::hungUp);
    QSignalSpy cameBack(&module, &PtyModule::cameBack);

    // A QVERIFY that fails in here returns only from the lambda, so the callers must ask
    // currentTestFailed() after each run.
    const auto runCycle = [&] {
        switch (cycle) {
        case Cycle::FailingOpen: {
            QString error;
            QVERIFY(!module.open(&error));
            QVERIFY2(error.contains("link"), qPrintable(error));
            break;
        }
        case Cycle::HangUp:
            QVERIFY(module.open());
            module.hangUp();
            break;
        case Cycle::HangUpFor: {
            QVERIFY(module.open());
            // The spies live through all cycles and their counts keep growing, so each cycle waits
            // for one more than it found.
            const int before = cameBack.count();
            module.hangUpFor(std::chrono::milliseconds(1));
            // The wait runs the event loop, without which the end of the outage could not be
            // handled.
            QTRY_COMPARE_WITH_TIMEOUT(cameBack.count(), before + 1, 5000);
            // The line is open again after the outage and has to be closed like in the other
            // cycles.
            module.hangUp();
            break;
        }
        case Cycle::OpenWhileOpen:
            QVERIFY(module.open());
            // No hang-up comes between the two calls, so descriptors kept from the first open
            // would add up over the repeated cycles.
            QVERIFY(module.open());
            module.hangUp();
            break;
        case Cycle::ModuleHangsUp: {
            QVERIFY(module.open());
            const UniqueFd logger(::open(QFile::encodeName(module.devicePath()).constData(),
                                         O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
            QVERIFY(logger.isValid());
            const int before = hungUp.count();
            // One read command of five bytes reaches the limit of one reading set above. The
            // module handles it only when the event loop runs in the wait below.
            QCOMPARE(::write(logger.get(), "#010\r", 5), ssize_t(5));
            QTRY_COMPARE_WITH_TIMEOUT(hungUp.count(), before + 1, 5000);
            // The hang-up was delivered from the notifier's own event: gone, and safely.
            QVERIFY(!QFileInfo::exists(module.linkPath()));
            break;
        }
        }
    };

    runCycle(); // the event loop's own descriptors are made by the first use
    if (QTest::currentTestFailed())
        return;
    const QStringList before = openDescriptors();
    // One descriptor left behind per cycle would show up as 25 extra entries.
    for (int i = 0; i < 25; ++i) {
        runCycle();
        if (QTest::currentTestFailed())
            return;
    }
    // Numbers are compared, not just how many there are. The system hands out the lowest free
    // number, so cycles that close everything end with the same list.
    QCOMPARE(openDescriptors(), before);
}

void TestPtyModule::descriptorsCloseOnExec()
{
    // Descriptors that were open earlier are left out of the check, since their flags are not the
    // module's doing.
    const QStringList before = openDescriptors();
    PtyModule module;
    QVERIFY(module.open());
    const QStringList after = openDescriptors();
    int added = 0;
    for (const QString &fd : after) {
        if (before.contains(fd))
            continue;
        ++added;
        // fcntl() returns -1 on failure, which has every bit set, so the sign must be tested
        // before the flag.
        const int flags = ::fcntl(fd.toInt(), F_GETFD);
        QVERIFY2(flags >= 0 && (flags & FD_CLOEXEC), qPrintable("descriptor " + fd));
    }
    QVERIFY(added >= 2); // the two ends of the line
}

QTEST_GUILESS_MAIN(TestPtyModule)
#include "tst_ptymodule.moc"
