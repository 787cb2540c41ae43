// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// A logging box set up as its guides set it up: the recorder from a settings file on the
// simulated module (limits and an alarm command), two publishers of one id on its data
// file (JSON with the alarms to a broker, line protocol straight into InfluxDB), and the
// viewer reading the files afterwards as a member of the readers' group. The real
// programs, a real mosquitto and a real influxd on free ports, temporary folders.

#include "ChildProgram.h"
#include "InfluxServer.h"
#include "MqttBroker.h"
#include "MqttSubscriber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

// A scan of the eight channels takes about 8.5 s; the fastest rate adds 1.5 s.
constexpr int kRowWaitMs = 30000;
constexpr int kArrivalMs = 60000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool isRow(const QByteArray &line)
{
    return line.size() > 2 && line.at(2) == '/' && line.count(',') == 9;
}

// The offset of each whole row of the file, in file order.
QList<qint64> rowOffsets(const QByteArray &file)
{
    QList<qint64> offsets;
    qint64 at = 0;
    for (const QByteArray &line : file.split('\n')) {
        if (isRow(line))
            offsets << at;
        at += line.size() + 1;
    }
    return offsets;
}

// Rows with no reading on one of the channels in use (the first `used`).
int rowsWithEmptyReadings(const QByteArray &file, int used)
{
    int rows = 0;
    for (const QByteArray &line : file.split('\n')) {
        if (!isRow(line))
            continue;
        const QList<QByteArray> fields = line.trimmed().split(',');
        for (int channel = 0; channel < used; ++channel)
            if (fields.value(2 + channel).isEmpty()) {
                ++rows;
                break;
            }
    }
    return rows;
}


QProcessEnvironment cleanEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    environment.remove(QStringLiteral("STATE_DIRECTORY"));
    environment.remove(QStringLiteral("TC8018_MQTT_PASSWORD"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// The group the readers of the recorder's files are in: the package's, or, on a machine
// without the package, a group number nobody uses, which needs no entry to be held.
gid_t readersGroup()
{
    if (const group *readers = ::getgrnam("tc8018-read"))
        return readers->gr_gid;
    for (gid_t gid = 48018; gid < 49000; ++gid)
        if (!::getgrgid(gid))
            return gid;
    return 0;
}

struct Nobody {
    uid_t uid = 0;
    gid_t gid = 0;
    bool found = false;
};

Nobody nobody()
{
    const passwd *user = ::getpwnam("nobody");
    return user ? Nobody{user->pw_uid, user->pw_gid, true} : Nobody{};
}

// The arguments of setpriv that run a program as `uid` with `gid` and the groups.
QStringList asUser(uid_t uid, gid_t gid, const QList<gid_t> &groups)
{
    QStringList numbers;
    for (const gid_t group : groups)
        numbers << QString::number(group);
    return {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
            numbers.isEmpty() ? QStringLiteral("--clear-groups")
                              : QStringLiteral("--groups=") + numbers.join(QLatin1Char(',')),
            QStringLiteral("--")};
}

struct Outcome {
    int exitCode = -1;
    QByteArray output;
};

Outcome run(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, process.readAll()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput() + process.readAllStandardError()};
}

// The alarm starts and ends the recorder told, as "channel level kind state".
QStringList toldAlarms(const QByteArray &messages)
{
    QStringList alarms;
    static const QRegularExpression told(QStringLiteral(
        "Alarm (started|ended): Vin (\\d) (?:(warning|critical) )?(high|low|rate of rise|"
        "rate of fall|not a number) at "));
    for (auto it = told.globalMatch(QString::fromUtf8(messages)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        alarms << QStringLiteral("%1 %2 %3 %4")
                      .arg(match.captured(2), match.captured(3), match.captured(4),
                           match.captured(1) == QLatin1String("started") ? QStringLiteral("start")
                                                                         : QStringLiteral("end"));
    }
    return alarms;
}

// The alarm starts and ends on the broker, in the same form.
QStringList publishedAlarms(const QList<QByteArray> &payloads, int *endedWithTheRun = nullptr)
{
    QStringList alarms;
    for (const QByteArray &payload : payloads) {
        const QJsonObject alarm = QJsonDocument::fromJson(payload).object();
        const QString state = alarm[QLatin1String("state")].toString();
        if (state != QLatin1String("start") && state != QLatin1String("end"))
            continue;
        // The ends the run's stop line brings are the publisher's own.
        if (!alarm[QLatin1String("reason")].isNull()) {
            if (endedWithTheRun)
                ++*endedWithTheRun;
            continue;
        }
        const QString level =
            alarm[QLatin1String("alarm")].toString() == QLatin1String("not a number")
                ? QString()
                : alarm[QLatin1String("level")].toString();
        alarms << QStringLiteral("%1 %2 %3 %4")
                      .arg(alarm[QLatin1String("channel")].toInt())
                      .arg(level, alarm[QLatin1String("alarm")].toString(), state);
    }
    return alarms;
}

} // namespace

class TestPlant : public QObject {
    Q_OBJECT

private slots:
    void boxAsTheGuidesSetItUp();
    void recorderRunsAsItsUnitRunsIt();
};

void TestPlant::boxAsTheGuidesSetItUp()
{
    if (!InfluxServer::installed())
        QSKIP("influxd is not installed (the influxdb package): the box writes into InfluxDB");
    QTemporaryDir box;
    QVERIFY(box.isValid());
    const QString home = box.filePath(QStringLiteral("home"));
    const QString stateFolder = box.filePath(QStringLiteral("recorder"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(stateFolder));
    const QProcessEnvironment environment = cleanEnvironment(home);

    MqttBroker broker;
    MqttSubscriber subscriber(broker.port(), QStringLiteral("tc8018/#"));
    InfluxServer influx;
    QString error;
    QVERIFY2(broker.start(&error) && subscriber.start(&error), qPrintable(error));
    QVERIFY2(influx.start(&error), qPrintable(error));

    // The furnace heats by a degree a reading, and its line is lost once for 15 s.
    const QString link = box.filePath(QStringLiteral("com1"));
    QProcess module;
    module.setProcessChannelMode(QProcess::MergedChannels);
    module.start(QStringLiteral(TC8018_SIM),
                 {QStringLiteral("--link"), link, QStringLiteral("--rise"), QStringLiteral("0:1"),
                  QStringLiteral("--outage-after"), QStringLiteral("25000"),
                  QStringLiteral("--outage-for"), QStringLiteral("15000")});
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(link); }, 10000), module.readAll());
    const auto endModule = qScopeGuard([&module] {
        module.terminate();
        if (!module.waitForFinished(5000))
            module.kill();
    });

    // The settings as docs/recorder.md gives them, the files left to the state folder.
    QVERIFY(writeAll(box.filePath(QStringLiteral("furnace-2.limits")),
                     "[Vin0]\nwarningHigh=20\ncriticalHigh=27\n"));
    const QString alarmsHeard = box.filePath(QStringLiteral("alarms-heard"));
    const QString settings = box.filePath(QStringLiteral("furnace-2.conf"));
    QVERIFY(writeAll(settings, "# Furnace 2, north wall\nport = " + link.toUtf8()
                                   + "\nrate = 10 second\ntest = furnace 2\nvin0 = Type K\n"
                                     "vin1 = Type J\nlimits = "
                                   + box.filePath(QStringLiteral("furnace-2.limits")).toUtf8()
                                   + "\non-alarm = /bin/sh -c \"echo $TC8018_ALARM_STATE >> '"
                                   + alarmsHeard.toUtf8() + "'\"\n"));
    QProcessEnvironment service = environment;
    service.insert(QStringLiteral("STATE_DIRECTORY"), stateFolder);
    const Outcome checked =
        run(QStringLiteral(TC8018_RECORD),
            {QStringLiteral("--settings"), settings, QStringLiteral("--check")}, service);
    QVERIFY2(checked.exitCode == 0 && checked.output.contains(stateFolder.toUtf8() + "/8018.txt"),
             checked.output.constData());
    ChildProgram recorder(QStringLiteral(TC8018_RECORD), {QStringLiteral("--settings"), settings},
                     service);
    const QString data = stateFolder + QStringLiteral("/8018.txt");
    const QString backup = stateFolder + QStringLiteral("/8018.bak");
    QVERIFY2(recorder.waitToTell("<6>Recording \"furnace 2\""), recorder.messages.constData());

    // The two publishers of docs/publisher.md, one id, one file.
    const QByteArray common = "id = furnace-2\nfile = " + data.toUtf8() + '\n';
    const QString jsonSettings = box.filePath(QStringLiteral("json.conf"));
    const QString influxSettings = box.filePath(QStringLiteral("influx.conf"));
    QVERIFY(writeAll(jsonSettings, "host = 127.0.0.1\nport = " + broker.portText().toUtf8()
                                       + "\nformat = json\nlimits = "
                                       + box.filePath(QStringLiteral("furnace-2.limits")).toUtf8()
                                       + '\n' + common));
    QVERIFY(
        writeAll(influxSettings, "influx-url = " + influx.writeUrl(QStringLiteral("plant")).toUtf8()
                                     + '\n' + common));
    for (const QString &file : {jsonSettings, influxSettings}) {
        const Outcome publishCheck =
            run(QStringLiteral(TC8018_PUBLISH),
                {QStringLiteral("--check"), QStringLiteral("--settings"), file}, environment);
        QVERIFY2(publishCheck.exitCode == 0, publishCheck.output.constData());
    }
    ChildProgram json(QStringLiteral(TC8018_PUBLISH),
                 {QStringLiteral("--wait"), QStringLiteral("--settings"), jsonSettings},
                 environment);
    ChildProgram lines(QStringLiteral(TC8018_PUBLISH),
                  {QStringLiteral("--wait"), QStringLiteral("--settings"), influxSettings},
                  environment);

    // Through the outage and two rows after it.
    QVERIFY2(recorder.waitToTell("<3>Lost the connection on " + link.toUtf8(), 2 * kRowWaitMs),
             recorder.messages.constData());
    QVERIFY2(recorder.waitToTell("<6>The connection on " + link.toUtf8() + " is back after ",
                                 2 * kRowWaitMs),
             recorder.messages.constData());
    const int rowsAtReturn = int(rowOffsets(readAll(data)).size());
    QVERIFY2(QTest::qWaitFor([&] { return rowOffsets(readAll(data)).size() >= rowsAtReturn + 2; },
                             3 * kRowWaitMs),
             recorder.messages.constData());
    QCOMPARE(recorder.stop(), 0);
    QVERIFY2(recorder.messages.contains("<6>Stopped by SIGTERM: the run \"furnace 2\" is closed"),
             recorder.messages.constData());

    const QByteArray written = readAll(data);
    QCOMPARE(readAll(backup), written);
    QVERIFY(written.endsWith("Stop,furnace 2\r\n"));
    const QList<qint64> offsets = rowOffsets(written);

    // Every number the recorder told is what the file holds: the rows with empty readings
    // that the line's return counts.
    static const QRegularExpression back(QStringLiteral(
        "is back after [^;]*; (\\d+) rows? (?:was|were) logged with empty readings"));
    int toldEmpty = 0;
    int returns = 0;
    for (auto it = back.globalMatch(QString::fromUtf8(recorder.messages)); it.hasNext(); ++returns)
        toldEmpty += it.next().captured(1).toInt();
    QCOMPARE(returns, 1);
    QCOMPARE(toldEmpty, rowsWithEmptyReadings(written, 2));
    QVERIFY2(toldEmpty > 0, written.constData());

    // Every row once on the broker and once in InfluxDB.
    const auto brokerOffsets = [&] {
        QList<qint64> seen;
        for (const QByteArray &payload : subscriber.payloadsOn(QStringLiteral("/row")))
            seen << qint64(QJsonDocument::fromJson(payload)
                               .object()[QLatin1String("file")][QLatin1String("offset")]
                               .toDouble());
        return seen;
    };
    // InfluxDB holds a point per channel in use of each row.
    const auto storedOffsets = [&](const QString &channel) {
        QList<qint64> stored;
        for (const QJsonValue &point :
             influx.query(QStringLiteral("plant"),
                          QStringLiteral("SELECT file_offset, channel FROM tc8018 ORDER BY time")))
            if (point.toArray()[2].toString() == channel)
                stored << qint64(point.toArray()[1].toDouble());
        return stored;
    };
    QTRY_COMPARE_WITH_TIMEOUT(brokerOffsets(), offsets, kArrivalMs);
    // Rows of one minute are points of one instant, apart by their place in it: in file
    // order once sorted by offset.
    const auto sorted = [](QList<qint64> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sorted(storedOffsets(QStringLiteral("Vin 0"))), offsets, kArrivalMs);
    QCOMPARE(sorted(storedOffsets(QStringLiteral("Vin 1"))), offsets);

    // Every alarm the recorder told (and ran its command for) on the broker.
    const QStringList alarms = toldAlarms(recorder.messages);
    QVERIFY2(alarms.contains(QStringLiteral("0 warning high start"))
                 && alarms.contains(QStringLiteral("0 critical high start")),
             recorder.messages.constData());
    QTRY_COMPARE_WITH_TIMEOUT(publishedAlarms(subscriber.payloadsOn(QStringLiteral("/alarm"))),
                              alarms, kArrivalMs);
    // Those still on at the stop line were told as ended with the run.
    int endedWithTheRun = 0;
    publishedAlarms(subscriber.payloadsOn(QStringLiteral("/alarm")), &endedWithTheRun);
    QCOMPARE(endedWithTheRun, int(alarms.filter(QStringLiteral(" start")).size()
                                  - alarms.filter(QStringLiteral(" end")).size()));
    QCOMPARE(readAll(alarmsHeard).count('\n'), alarms.size());

    QCOMPARE(json.stop(), 0);
    QCOMPARE(lines.stop(), 0);
    // No connection taken over, nothing refused: each publisher told its start and stop only.
    QVERIFY2(!broker.log().contains("already connected"), broker.log().constData());
    for (const ChildProgram *publisher : {&json, &lines}) {
        QVERIFY2(!publisher->messages.contains("<3>") && !publisher->messages.contains("<4>")
                     && !publisher->messages.contains("taken over"),
                 publisher->messages.constData());
        QCOMPARE(publisher->messages.count("<6>tc8018-publish: publishing"), 1);
    }

    // The viewer afterwards, as the engineer in the readers' group reads the files: the
    // folder and files as the service leaves them (750 and 640, the readers' group).
    if (::geteuid() != 0)
        QSKIP("not root: the viewer's read as a member of the readers' group needs setpriv to "
              "another user (run the suite as root to include it)");
    const Nobody engineer = nobody();
    const gid_t readers = readersGroup();
    if (!engineer.found || readers == 0
        || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP(
            "no user nobody, no free group number or no setpriv: the readers' group is not tried");
    QVERIFY(::chmod(qPrintable(box.path()), 0755) == 0);
    QVERIFY(::chmod(qPrintable(home), 0777) == 0);
    for (const QString &path : {stateFolder, data, backup})
        QVERIFY(::chown(qPrintable(path), 0, readers) == 0);
    QVERIFY(::chmod(qPrintable(stateFolder), 0750) == 0);
    QVERIFY(::chmod(qPrintable(data), 0640) == 0 && ::chmod(qPrintable(backup), 0640) == 0);
    QVERIFY(::chmod(qPrintable(box.filePath(QStringLiteral("furnace-2.limits"))), 0644) == 0);

    const QStringList list{QStringLiteral(TC8018_VIEW), QStringLiteral("--list"), data};
    const Outcome listed = run(QStringLiteral("setpriv"),
                               asUser(engineer.uid, engineer.gid, {readers}) + list, environment);
    QVERIFY2(listed.exitCode == 0 && listed.output.contains("furnace 2"),
             listed.output.constData());
    const Outcome judged =
        run(QStringLiteral("setpriv"),
            asUser(engineer.uid, engineer.gid, {readers})
                + QStringList{QStringLiteral(TC8018_VIEW), QStringLiteral("--check"), data,
                              QStringLiteral("--limits"),
                              box.filePath(QStringLiteral("furnace-2.limits"))},
            environment);
    // The furnace ends above its critical limit.
    QVERIFY2(judged.exitCode == 2 && judged.output.startsWith("CRITICAL - run 1 \"furnace 2\""),
             judged.output.constData());
    // Outside the group, the viewer names the permission and the group.
    const Outcome refused =
        run(QStringLiteral("setpriv"), asUser(engineer.uid, engineer.gid, {}) + list, environment);
    QVERIFY2(refused.exitCode != 0 && refused.output.contains("tc8018-read"),
             refused.output.constData());
}

void TestPlant::recorderRunsAsItsUnitRunsIt()
{
    // docs/recorder.md's simulated module for the service: the simulator as the service's
    // user, the recorder with the unit's user, groups, umask and state folder.
    if (::geteuid() != 0)
        QSKIP("not root: the recorder is started as its unit starts it, which needs setpriv to "
              "another user (run the suite as root to include it)");
    const Nobody service = nobody();
    const gid_t readers = readersGroup();
    const group *dialout = ::getgrnam("dialout");
    if (!service.found || readers == 0 || !dialout
        || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("no user nobody, no group dialout, no free group number or no setpriv: the "
              "unit's way of starting the recorder is not tried");
    QTemporaryDir box;
    QVERIFY(box.isValid());
    QVERIFY(::chmod(qPrintable(box.path()), 0755) == 0);
    const QString home = box.filePath(QStringLiteral("home"));
    const QString run = box.filePath(QStringLiteral("run"));
    const QString stateFolder = box.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(run) && QDir().mkpath(stateFolder));
    // As the recipe's install -d and the unit's StateDirectoryMode=0750 leave them.
    for (const QString &folder : {run, stateFolder})
        QVERIFY(::chown(qPrintable(folder), service.uid, readers) == 0
                && ::chmod(qPrintable(folder), 0750) == 0);
    QVERIFY(::chown(qPrintable(home), service.uid, service.gid) == 0);
    const QProcessEnvironment environment = cleanEnvironment(home);
    // The programs where the unit's user may reach them, as the package installs them: the
    // build may sit in a folder that only its owner may enter.
    const QString bin = box.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString simProgram = bin + QStringLiteral("/tc8018-sim");
    const QString recordProgram = bin + QStringLiteral("/tc8018-record");
    QVERIFY(QFile::copy(QStringLiteral(TC8018_SIM), simProgram)
            && QFile::copy(QStringLiteral(TC8018_RECORD), recordProgram));
    QVERIFY(::chmod(qPrintable(simProgram), 0755) == 0
            && ::chmod(qPrintable(recordProgram), 0755) == 0);

    const QString link = run + QStringLiteral("/com1");
    QProcess module;
    module.setProcessChannelMode(QProcess::MergedChannels);
    module.setProcessEnvironment(environment);
    module.start(QStringLiteral("setpriv"),
                 asUser(service.uid, service.gid, {})
                     + QStringList{simProgram, QStringLiteral("--link"), link});
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(link); }, 10000), module.readAll());
    const auto endModule = qScopeGuard([&module] {
        module.terminate();
        if (!module.waitForFinished(5000))
            module.kill();
    });

    const QString settings = box.filePath(QStringLiteral("furnace-2.conf"));
    QVERIFY(writeAll(settings, "port = " + link.toUtf8() + "\ntest = furnace 2\nvin0 = Type K\n"));
    QVERIFY(::chmod(qPrintable(settings), 0644) == 0);
    QProcessEnvironment unit = environment;
    unit.insert(QStringLiteral("STATE_DIRECTORY"), stateFolder);
    ChildProgram recorder(QStringLiteral("setpriv"),
                     asUser(service.uid, readers, {dialout->gr_gid})
                         + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                       QStringLiteral("umask 0027 && exec \"$0\" \"$@\""),
                                       recordProgram, QStringLiteral("--settings"), settings},
                     unit);
    const QString data = stateFolder + QStringLiteral("/8018.txt");
    const QString backup = stateFolder + QStringLiteral("/8018.bak");
    QVERIFY2(QTest::qWaitFor([&] { return !rowOffsets(readAll(data)).isEmpty(); }, kRowWaitMs),
             recorder.messages.constData());
    QCOMPARE(recorder.stop(), 0);
    QVERIFY2(!recorder.messages.contains("<3>") && !recorder.messages.contains("<4>"),
             recorder.messages.constData());
    const QByteArray written = readAll(data);
    QCOMPARE(readAll(backup), written);
    // A reading in every row: the recorder opened the simulator's terminal.
    QVERIFY2(!rowOffsets(written).isEmpty() && rowsWithEmptyReadings(written, 1) == 0,
             written.constData());

    // The files are the service's, the readers' group's to read, nobody else's.
    for (const QString &path : {data, backup}) {
        struct stat status {};
        QVERIFY(::stat(qPrintable(path), &status) == 0);
        QCOMPARE(status.st_uid, service.uid);
        QCOMPARE(status.st_gid, readers);
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
    }
}

QTEST_GUILESS_MAIN(TestPlant)
#include "tst_plant.moc"
