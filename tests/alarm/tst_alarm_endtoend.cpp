// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ChartWidget.h"
#include "LoggerRig.h"
#include "RealTimeRig.h"
#include "alarm/RunAlarms.h"
#include "ViewerSettings.h"
#include "ViewerWindow.h"
#include "alarm/AlarmSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the event loop until `done` holds or `limitMs` has passed. A plain event loop:
// QTest's waits sleep between events and would delay the logger's timers.
bool runUntil(const std::function<bool()> &done, int limitMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

// The logger writing against the simulated module, whose Vin 0 climbs past a limit, and
// the viewer following the file: the desktop is told through a notification service on
// the test's own session bus.
class TestAlarmEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void aRunawayReadingIsNotified();
};

void TestAlarmEndToEnd::aRunawayReadingIsNotified()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus: run this test under dbus-run-session");
    QProcess server;
    QStringList notifications;
    bool ready = false;
    connect(&server, &QProcess::readyReadStandardOutput, this, [&] {
        while (server.canReadLine()) {
            const QString line = QString::fromUtf8(server.readLine()).chopped(1);
            if (line == QLatin1String("ready"))
                ready = true;
            else
                notifications << line;
        }
    });
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(TC8018_NOTIFICATION_SERVER, QStringList());
    QVERIFY2(runUntil([&] { return ready || server.state() == QProcess::NotRunning; }, 10000)
                 && ready,
             "the test notification service did not take its name within 10 s");

    SimulatorFaults faults;
    faults.risingChannel = 0;
    faults.risePerReading = 50; // Type K from about 25 °C: 75 °C at the second row
    RealTimeRig rig(faults);
    if (!rig.logger)
        QSKIP(qPrintable("no pseudo-terminal here: " + rig.error));
    QVERIFY_LOG_FOLDER(rig.folder);
    rig.window.ranges[0] = "Type K";
    rig.window.name = "oven 4";
    rig.window.rate = "as fast as it goes";

    AlarmSettings limits;
    limits.channels[0].warningHigh = 60;
    limits.channels[0].criticalHigh = 1000;
    limits.sound = true;
    limits.store(*ViewerSettings::open(), rig.folder.dataPath(), "oven 4");

    rig.window.Command1_Click();
    ViewerWindow viewer;
    viewer.openFile(rig.folder.dataPath());
    viewer.show();
    QVERIFY(runUntil([&] { return viewer.runAlarms()->following(); }, 5000));

    QVERIFY2(runUntil([&] { return !notifications.isEmpty(); }, 60000),
             "no notification within 60 s of Start");
    QCOMPARE(notifications.size(), 1);
    const QStringList fields = notifications.first().split('\t');
    QCOMPARE(fields.value(0), QString("Alarm: Vin 0 warning high"));
    QVERIFY2(fields.value(1).startsWith("Vin 0 warning high: ")
                 && fields.value(1).contains(" °C above 60 °C since ")
                 && fields.value(1).endsWith("\\nRun 1 \"oven 4\" in " + rig.folder.dataPath()),
             qPrintable(fields.value(1)));
    QCOMPARE(fields.value(2), QString("1"));
    QVERIFY2(viewer.windowTitle().startsWith("(1 active alarm(s)) 8018.txt: run 1"),
             qPrintable(viewer.windowTitle()));
    QVERIFY(viewer.chartWidget()->activeAlarmsText().contains("Vin 0 warning high"));

    rig.window.Command1_Click(); // Stop: the run is no longer followed, nothing is active
    QVERIFY(runUntil([&] { return !viewer.runAlarms()->following(); }, 5000));
    QVERIFY2(viewer.windowTitle().startsWith("8018.txt: run 1"), qPrintable(viewer.windowTitle()));
    QCOMPARE(notifications.size(), 1);
    server.kill();
    server.waitForFinished(5000);
}

QTEST_MAIN(TestAlarmEndToEnd)
#include "tst_alarm_endtoend.moc"
