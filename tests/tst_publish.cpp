// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "LoggerRig.h"
#include "MqttBroker.h"
#include "MqttSubscriber.h"
#include "alarm/Acknowledgements.h"
#include "publish/AlarmPublisher.h"
#include "publish/RowPayload.h"
#include "viewlog/LogLines.h"
#include "viewlog/Readings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Upper limit, in milliseconds, for one wait on the broker or the publisher. The QTRY macros go on
// as soon as their condition holds, so a generous limit costs time only when a test fails.
constexpr int kArrivalMs = 30000;

// The real tc8018-publish, with a state folder of the test's own.
class PublishProcess {
public:
    explicit PublishProcess(const QString &stateFolder)
    {
        // Starts from the system environment so that the program still finds its libraries and
        // tools; only the variables below differ.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder);
        // The viewer's settings, where the acknowledgements are read from.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), stateFolder + QStringLiteral("/config"));
        // A password set in the shell that runs the tests must not reach the publisher, or the
        // results would depend on who runs them.
        environment.remove(QStringLiteral("TC8018_MQTT_PASSWORD"));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(TC8018_PUBLISH));
    }
    // A failed QVERIFY or QCOMPARE returns from the test function at once, so the process is ended
    // here, whichever way the test is left. The wait lets QProcess take note of the end before it
    // is destroyed.
    ~PublishProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Text collected from an earlier run is dropped, so after a restart errorLines() and
    // linesContaining() tell about the new run. The call does not wait for the program to be up;
    // the tests wait for its effects instead.
    void start(const QStringList &arguments)
    {
        m_errors.clear();
        m_process.setArguments(arguments);
        m_process.start();
    }
    // waitForFinished() also returns false for a process whose end was already noticed. Call this
    // once per run and straight after start() or signal(), without an event loop in between that
    // could take in the end first.
    bool finished(int timeoutMs = 20000) { return m_process.waitForFinished(timeoutMs); }
    int exitCode() const { return m_process.exitCode(); }
    // Takes the process id at the time of the call, so the publisher must be running. SIGTERM asks
    // for an orderly stop, SIGKILL allows none.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    QStringList errorLines()
    {
        // QProcess hands out each byte once, so the text is gathered in m_errors and can be
        // counted again in every round of a QTRY macro.
        m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int linesContaining(const QString &text) { return int(errorLines().filter(text).size()); }
    QProcess m_process;

private:
    QString m_errors;
};

// Works out where each data row starts, in bytes from the start of the file, independently of the
// publisher. These are the numbers that the payloads must carry as file.offset.
QList<qint64> rowOffsetsOf(const QByteArray &file)
{
    QList<qint64> offsets;
    qint64 at = 0;
    for (const QByteArray &line : file.split('\n')) {
        // The CR is cut off only for the question whether this is a data row; it still counts in
        // the offset.
        if (isDataRow(line.chopped(line.endsWith('\r') ? 1 : 0)))
            offsets << at;
        // The one is the newline that split() removed. "Start,t\r\n" leaves a piece of 8 bytes, so
        // the next line starts at 9.
        at += line.size() + 1;
    }
    return offsets;
}

// Text that is no JSON object gives an empty object. Every lookup in it then yields a default, and
// the comparison in the test fails instead of the program.
QJsonObject objectOf(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// Reads file.offset from JSON row payloads, in order of arrival. JSON numbers come as doubles,
// which hold whole numbers exactly up to 2^53, far beyond the size of these files.
QList<qint64> offsetsOf(const QList<QByteArray> &payloads)
{
    QList<qint64> offsets;
    for (const QByteArray &payload : payloads)
        offsets << qint64(
            objectOf(payload)[QLatin1String("file")][QLatin1String("offset")].toDouble());
    return offsets;
}

// Every row of the file arrived, in file order: each offset that arrives is either the
// next row not seen yet or one seen before (sent again after a reconnect or a restart).
void verifyAllInOrder(const QList<qint64> &arrived, const QList<qint64> &rows)
{
    // Index of the first row not seen yet; everything before it has arrived. With rows at 10, 20
    // and 30, the arrivals 10, 20, 20, 30 pass, whereas 10, 30 fails because index 2 is ahead of
    // next, which is 1.
    qsizetype next = 0;
    for (const qint64 offset : arrived) {
        const qsizetype at = rows.indexOf(offset);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("no row at %1").arg(offset)));
        QVERIFY2(at <= next, qPrintable(QStringLiteral("the row at %1 came before the one at %2")
                                            .arg(offset)
                                            .arg(rows.value(next))));
        if (at == next)
            ++next;
    }
    // Catches rows missing at the end, which the loop cannot notice. A failure in this helper
    // returns only from the helper, but is still counted against the running test.
    QCOMPARE(next, rows.size());
}

// A broker of the test's own with a subscriber to every topic of the publisher.
struct BrokerAndSubscriber {
    // Must stay before subscriber: members are initialized in the order of their declaration, and
    // the subscriber's initializer asks the broker for its port.
    MqttBroker broker;
    MqttSubscriber subscriber{broker.port(), QStringLiteral("tc8018/#")};
    QString error;

    // The broker comes first, since the subscriber needs something to connect to. If it fails, the
    // subscriber is not tried and error keeps the broker's reason.
    bool start() { return broker.start(&error) && subscriber.start(&error); }
    QList<QByteArray> rows() { return subscriber.payloadsOn(QStringLiteral("/row")); }
    // The state in the newest status message, or an empty string while none has come. Since it
    // looks only at the last one, a test must wait for "offline" before it can take the next
    // "online" for a new one.
    QString lastState()
    {
        const QList<QByteArray> statuses = subscriber.payloadsOn(QStringLiteral("/status"));
        return statuses.isEmpty() ? QString()
                                  : objectOf(statuses.last())[QLatin1String("state")].toString();
    }
};

// The alarm messages as "state level alarm", in the order they came.
QStringList alarmStates(const QList<QByteArray> &payloads)
{
    QStringList states;
    for (const QByteArray &payload : payloads) {
        const QJsonObject alarm = objectOf(payload);
        states << QStringLiteral("%1 %2 %3")
                      .arg(alarm[QLatin1String("state")].toString(),
                           alarm[QLatin1String("level")].toString(),
                           alarm[QLatin1String("alarm")].toString());
    }
    return states;
}

RunSummary runOf(const QString &test, const QStringList &ranges, const QByteArray &firstStamp)
{
    RunSummary run;
    run.testName = test;
    run.ranges = ranges;
    // Comes back as "offset":40 in the run object of the payloads expected below; it is apart from
    // the row's own offset, 123 there.
    run.startOffset = 40;
    run.firstStamp = firstStamp;
    return run;
}

} // namespace

// Tests publishing on two levels. payloads() and staleRunAndAcknowledgementsAreTold() call the
// formatter and the alarm publisher directly, with fixed times; the rest start the real program on
// a data file and look at what reaches a broker, the exit code, the error lines or the saved
// state. Several stop and restart the program with the same arguments, so its saved place in the
// file, kept in m_state, has to carry it on.
class TestPublish : public QObject {
    Q_OBJECT
private slots:
    void payloads_data();
    void payloads();
    void loggerRowsArriveOnceWithTheirValues();
    void brokerAndPublisherRestartedMidRun();
    void backlogPublishedWhenTheBrokerReturns();
    void influxRowsOfOneMinuteStayApartAcrossARestart();
    void replacedOrShortenedFileStartsOver_data();
    void replacedOrShortenedFileStartsOver();
    void tlsChecksTheBrokersCertificateAndName_data();
    void tlsChecksTheBrokersCertificateAndName();
    void alarmsOfARisingChannelReachTheBroker();
    void staleRunAndAcknowledgementsAreTold();
    void failuresGetOneLineAndTheirExitCode_data();
    void failuresGetOneLineAndTheirExitCode();

private:
    // One folder for the whole class: it outlives each PublishProcess, which is what lets a
    // restarted publisher find its state. It also holds the viewer's settings and the alarm limits
    // of the rising-channel test.
    QTemporaryDir m_state;
};

void TestPublish::payloads_data()
{
    QTest::addColumn<bool>("influx");
    QTest::addColumn<QString>("test");
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<QList<QByteArray>>("readings");
    QTest::addColumn<QByteArray>("expected");

    const QString notUsed = QStringLiteral("Not Used");
    // Only channels 0 and 3 are in use, so the payloads list two channels although eight readings
    // are passed in.
    const QStringList twoChannels{QStringLiteral("Type K"),
                                  notUsed,
                                  notUsed,
                                  QStringLiteral("+/- 1V"),
                                  notUsed,
                                  notUsed,
                                  notUsed,
                                  notUsed};
    // Stops right after "test": so that each row can add its own name in its escaped form. The
    // time is the row's stamp 12/18/2026,09:05 rewritten as an ISO minute.
    const QByteArray head = R"({"logger":"oven-1","time":"2026-12-18T09:05","run":{"test":)";
    const QByteArray file =
        R"(,"file":{"path":"/d/8018.txt","id":"1:2","offset":123},"channels":[)";
    // The number keeps the digits of the reading, without plus sign and leading zeros: +0025.0
    // becomes 25.0 and -0003.10 becomes -3.10. Going through a double would lose the last zero.
    QTest::newRow("json: numbers from their own digits")
        << false << QStringLiteral("furnace 2") << twoChannels
        << QList<QByteArray>{"+0025.0", "", "", "-0003.10", "", "", "", ""}
        << head + R"("furnace 2","start":"2026-12-18T09:00","offset":40})" + file
               + R"({"name":"Vin 0","range":"Type K","unit":"°C","value":25.0,"text":"+0025.0"},)"
               + R"({"name":"Vin 3","range":"+/- 1V","unit":"V","value":-3.10,"text":"-0003.10"}]})";
    // JSON needs a digit after the point, so "7." is sent as 7.0. The control byte makes the other
    // reading no number: its value is null, while its text is still told.
    QTest::newRow("json: what is no number is null, a bare point gets its zero")
        << false << QStringLiteral("t") << twoChannels
        << QList<QByteArray>{"7.", "", "", "\x01+1.0", "", "", "", ""}
        << head + R"("t","start":"2026-12-18T09:00","offset":40})" + file
               + R"({"name":"Vin 0","range":"Type K","unit":"°C","value":7.0,"text":"7."},)"
               // A control byte in a reading's text shows as the replacement character.
               + R"({"name":"Vin 3","range":"+/- 1V","unit":"V","value":null,"text":")"
               + QByteArray("\xEF\xBF\xBD") + R"(+1.0"}]})";
    // Quotes and the backslash are escaped, the comma is not. The one channel in use has an empty
    // reading, which gives null with an empty text, not a missing channel.
    QTest::newRow("json: quotes, commas and backslashes in the test name")
        << false << QStringLiteral(R"(oven "3", north\)") << QStringList{QStringLiteral("Type J"),
                                                                         notUsed,
                                                                         notUsed,
                                                                         notUsed,
                                                                         notUsed,
                                                                         notUsed,
                                                                         notUsed,
                                                                         notUsed}
        << QList<QByteArray>{"", "", "", "", "", "", "", ""}
        << head + R"("oven \"3\", north\\","start":"2026-12-18T09:00","offset":40})" + file
               + R"({"name":"Vin 0","range":"Type J","unit":"°C","value":null,"text":""}]})";
    // Line protocol needs spaces and commas in tags escaped, and at least one field on each line.
    // For the reading ERR the value field is left out, and offset=123i keeps the line valid. The
    // time is in nanoseconds: 1797584700000 ms times a million.
    QTest::newRow("influx: a line per channel, no value where there is no number")
        << true << QStringLiteral("oven 3, north") << twoChannels
        << QList<QByteArray>{"+0025.0", "", "", "ERR", "", "", "", ""}
        << QByteArray(
               R"(tc8018,logger=oven-1,test=oven\ 3\,\ north,run_start=2026-12-18T09:00,file=1:2,seq=0,)"
               R"(channel=Vin\ 0,range=Type\ K,unit=°C value=25.0,offset=123i 1797584700000000000)"
               "\n"
               R"(tc8018,logger=oven-1,test=oven\ 3\,\ north,run_start=2026-12-18T09:00,file=1:2,seq=0,)"
               R"(channel=Vin\ 3,range=+/-\ 1V,unit=V offset=123i 1797584700000000000)");
}

void TestPublish::payloads()
{
    QFETCH(bool, influx);
    QFETCH(QString, test);
    QFETCH(QStringList, ranges);
    QFETCH(QList<QByteArray>, readings);
    QFETCH(QByteArray, expected);
    RunRow row;
    row.stamp = "12/18/2026,09:05";
    // 09:05 UTC on 2026-12-18, given as a number so that the expected Influx time is the same in
    // every time zone.
    row.minuteMsecs = 1797584700000;
    // Every data row must supply a reading for each channel, empty ones included, because the list
    // is indexed without a check.
    for (int c = 0; c < kChannelCount; ++c)
        row.readings[size_t(c)] = readings[c];
    const RowPlace place{QStringLiteral("oven-1"), QStringLiteral("/d/8018.txt"),
                         QStringLiteral("1:2"), 123};
    const RunSummary run = runOf(test, ranges, "12/18/2026,09:00");
    const QByteArray payload = RowPayload::row(
        influx ? RowPayload::Format::Influx : RowPayload::Format::Json, place, run, row);
    QCOMPARE(payload, expected);
    // The comparison above would also pass if the expected text itself were malformed, so the
    // payload is parsed as well.
    if (!influx)
        QVERIFY(QJsonDocument::fromJson(payload).isObject());
}

void TestPublish::loggerRowsArriveOnceWithTheirValues()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));

    // The module hangs up in the fifth scan: the rows from there on have empty readings.
    SimulatorFaults hangsUp;
    // 35, which is four times eight plus three. It lies after the third row, waited for first, and
    // before the sixth, so the file gets full and empty readings.
    hangsUp.hangUpAfter = 4 * 8 + 3;
    LoggerRig rig(hangsUp);
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges.fill(QStringLiteral("Not Used"));
    rig.window.ranges[0] = QStringLiteral("Type K");
    rig.window.ranges[3] = QStringLiteral("+/- 1V");
    // Not one of the input types used elsewhere here: the name must reach the broker just as it
    // was set.
    rig.window.ranges[5] = QStringLiteral("probe 7");
    rig.window.name = QStringLiteral("furnace 2");
    rig.click();
    // Three rows exist before the publisher starts and more are written while it runs, so both
    // catching up and following are covered.
    QVERIFY(rig.runUntilRows(3));

    PublishProcess publisher(m_state.path());
    // Kept for the second start below: with the same id and file the publisher can go on from its
    // saved place.
    const QStringList arguments{QStringLiteral("--port"), mqtt.broker.portText(),
                                QStringLiteral("--id"), QStringLiteral("oven-1"), rig.dataPath()};
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 3, kArrivalMs);
    QVERIFY(rig.runUntilRows(6));
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), rig.rows(), kArrivalMs);

    const QList<QByteArray> lines = rig.dataLines();
    QList<QByteArray> rows;
    for (const QByteArray &line : lines)
        if (isDataRow(line))
            rows << line;
    const QList<QByteArray> payloads = mqtt.rows();
    // Equal lists mean that no row is missing, repeated or out of order. The offsets are worked
    // out from the file, not taken from the publisher.
    QCOMPARE(offsetsOf(payloads), rowOffsetsOf(rig.data()));
    bool sawNull = false;
    for (int i = 0; i < payloads.size(); ++i) {
        const QJsonObject message = objectOf(payloads[i]);
        const QList<QByteArray> fields = rows[i].split(',');
        // The file keeps date and time in two fields; they are joined again because isoMinute()
        // takes them as one stamp.
        QCOMPARE(message[QLatin1String("time")].toString(),
                 LogLines::isoMinute(fields[0] + ',' + fields[1]));
        QCOMPARE(message[QLatin1String("run")][QLatin1String("test")].toString(),
                 QStringLiteral("furnace 2"));
        const QJsonArray channels = message[QLatin1String("channels")].toArray();
        QCOMPARE(channels.size(), 3);
        int at = 0;
        // The message lists only the channels in use, closely packed, while c is the channel's
        // number in the file: channel 3 is entry 1 of the array.
        for (const int c : {0, 3, 5}) {
            const QJsonObject channel = channels[at++].toObject();
            QCOMPARE(channel[QLatin1String("name")].toString(), QStringLiteral("Vin %1").arg(c));
            QCOMPARE(channel[QLatin1String("range")].toString(), rig.window.ranges[size_t(c)]);
            // Date and time take fields 0 and 1, so channel 3 is in field 5.
            const QByteArray reading = fields[2 + c];
            QCOMPARE(channel[QLatin1String("text")].toString().toLatin1(), reading);
            if (isNumericReading(reading)) {
                QCOMPARE(channel[QLatin1String("value")].toDouble(), reading.toDouble());
            } else {
                // What is not numeric must be null and not 0, which a reader would take for a
                // measurement.
                QVERIFY(channel[QLatin1String("value")].isNull());
                sawNull = true;
            }
        }
    }
    // Without this the test would still pass if the hang-up left no empty reading, and the null
    // case would go unchecked.
    QVERIFY2(sawNull, qPrintable(QStringLiteral("no empty reading in the file:\n")
                                 + QString::fromLatin1(rig.data())));
    QCOMPARE(objectOf(mqtt.subscriber.payloadsOn(QStringLiteral("/status"))
                          .last())[QLatin1String("run")][QLatin1String("test")]
                 .toString(),
             QStringLiteral("furnace 2"));

    // Stopped and started again, it goes on after the last row it had: nothing twice.
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
    QCOMPARE(publisher.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.lastState(), QStringLiteral("offline"), kArrivalMs);
    // These rows are written while no publisher runs; after the restart they have to come from the
    // file.
    QVERIFY(rig.runUntilRows(8));
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), rig.rows(), kArrivalMs);
    // After an orderly stop not even one row may be sent twice, so the lists are compared exactly,
    // unlike after the SIGKILL in the next test.
    QCOMPARE(offsetsOf(mqtt.rows()), rowOffsetsOf(rig.data()));
    QCOMPARE(publisher.errorLines(), QStringList());
}

void TestPublish::brokerAndPublisherRestartedMidRun()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges[0] = QStringLiteral("Type K");
    rig.click();
    QVERIFY(rig.runUntilRows(3));
    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--port"), mqtt.broker.portText(),
                                QStringLiteral("--id"), QStringLiteral("restarts"), rig.dataPath()};
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 3, kArrivalMs);

    mqtt.broker.stop();
    // Waits until the publisher has noticed the loss, so that the rows written next surely fall
    // into the outage.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("lost the broker")), 1,
                              kArrivalMs);
    QVERIFY(rig.runUntilRows(6));
    QVERIFY2(mqtt.broker.start(&mqtt.error), qPrintable(mqtt.error));
    // The connection is back before further rows are written, so row 7 tests ordinary following
    // after a reconnect.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("s of trying")), 1,
                              kArrivalMs);
    QVERIFY(rig.runUntilRows(7));
    // The number of messages is not fixed here, since rows may be sent again after a reconnect.
    // The wait is therefore for the offset of the file's last row.
    QTRY_VERIFY_WITH_TIMEOUT(offsetsOf(mqtt.rows()).endsWith(rowOffsetsOf(rig.data()).last()),
                             kArrivalMs);
    QCOMPARE(publisher.linesContaining(QStringLiteral("lost the broker")), 1);

    // Killed, it leaves its last will; started again, it resends at most what the broker
    // acknowledged since its last save.
    publisher.signal(SIGKILL);
    QVERIFY(publisher.finished());
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.lastState(), QStringLiteral("offline"), kArrivalMs);
    QVERIFY(rig.runUntilRows(10));
    publisher.start(arguments);
    QTRY_VERIFY_WITH_TIMEOUT(offsetsOf(mqtt.rows()).endsWith(rowOffsetsOf(rig.data()).last()),
                             kArrivalMs);
    // Repeats are allowed here, gaps and jumps ahead are not.
    verifyAllInOrder(offsetsOf(mqtt.rows()), rowOffsetsOf(rig.data()));
}

void TestPublish::backlogPublishedWhenTheBrokerReturns()
{
    // The subscriber's session is made first, so that the broker keeps the rows for it.
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    mqtt.broker.stop();

    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges[0] = QStringLiteral("Type K");
    rig.window.ranges[1] = QStringLiteral("Type J");
    rig.click();
    PublishProcess publisher(m_state.path());
    // With --wait the publisher keeps trying while there is no broker. Without it the same
    // situation ends the program with exit code 5, as the "connection refused" row further down
    // expects.
    publisher.start({QStringLiteral("--wait"), QStringLiteral("--port"), mqtt.broker.portText(),
                     QStringLiteral("--id"), QStringLiteral("backlog"), rig.dataPath()});
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("cannot connect")), 1,
                              kArrivalMs);
    constexpr int kRows = 2000;
    QVERIFY(rig.runUntilRows(kRows, qint64(kRows) * 20 * 1000));
    QVERIFY2(mqtt.broker.start(&mqtt.error), qPrintable(mqtt.error));
    // Four times the usual limit, as 2000 rows have to pass through the publisher, the broker and
    // the subscriber.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), kRows, 120000);
    QCOMPARE(offsetsOf(mqtt.rows()), rowOffsetsOf(rig.data()));
    // Still one line after the whole outage: repeated attempts must not fill the log.
    QCOMPARE(publisher.linesContaining(QStringLiteral("cannot connect")), 1);
}

void TestPublish::influxRowsOfOneMinuteStayApartAcrossARestart()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    // The same bytes are used three times, so these rows agree in minute and value, and only their
    // place in the file tells them apart.
    const QByteArray row = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    writeAll(path, "Start,t\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                   ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n"
                   "12/18/2026,09:04,+0025.0,,,,,,,\r\n"
                       + row + row);
    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--port"),
                                mqtt.broker.portText(),
                                QStringLiteral("--id"),
                                QStringLiteral("influx"),
                                QStringLiteral("--format"),
                                QStringLiteral("influx"),
                                path};
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 3, kArrivalMs);
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
    // Done while the publisher is stopped. The old content stays at the front, so the place saved
    // before still points to the end of the second 09:05 row.
    writeAll(path, readAll(path) + row);
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 4, kArrivalMs);
    QStringList seqs;
    for (const QByteArray &line : mqtt.rows())
        seqs << QString::fromLatin1(line.mid(line.indexOf(",seq=") + 5, 1));
    // The 09:04 row and the first 09:05 row have 0, the repeats in that minute 1 and 2. InfluxDB
    // keeps one point per set of tags and time, so without a differing seq a later row would
    // replace an earlier one. The 2 comes after the restart: the count must not begin again.
    QCOMPARE(seqs, (QStringList{"0", "0", "1", "2"}));
}

void TestPublish::replacedOrShortenedFileStartsOver_data()
{
    QTest::addColumn<bool>("whileStopped");
    QTest::addColumn<bool>("replace");
    QTest::newRow("replaced while stopped") << true << true;
    QTest::newRow("replaced while following") << false << true;
    QTest::newRow("shortened while following") << false << false;
}

void TestPublish::replacedOrShortenedFileStartsOver()
{
    QFETCH(bool, whileStopped);
    QFETCH(bool, replace);
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    const QByteArray block =
        "Start,first\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
        ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    writeAll(path, block
                       + "12/18/2026,09:05,+0025.1,,,,,,,\r\n12/18/2026,09:06,+0025.2,,,,,,,\r\n"
                         "12/18/2026,09:07,+0025.3,,,,,,,\r\n");
    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--port"), mqtt.broker.portText(),
                                QStringLiteral("--id"), QStringLiteral("over"), path};
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 3, kArrivalMs);
    if (whileStopped) {
        publisher.signal(SIGTERM);
        QVERIFY(publisher.finished());
    }
    // One row instead of three, so the file ends before the place the publisher had reached.
    const QByteArray second = block + "12/19/2026,10:00,+0030.0,,,,,,,\r\n";
    if (replace) {
        // Makes a different file under the same path, where the other branch rewrites the existing
        // one. The old file is removed first because QFile::rename() does not overwrite.
        writeAll(path + QStringLiteral(".new"), second);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    } else {
        writeAll(path, second);
    }
    if (whileStopped)
        publisher.start(arguments);
    // The three rows of the first content and the one of the second.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 4, kArrivalMs);
    const QJsonObject last = objectOf(mqtt.rows().last());
    QCOMPARE(last[QLatin1String("time")].toString(), QStringLiteral("2026-12-19T10:00"));
    // The offset must count from the start of the new content; one carried over from the old
    // content would be larger.
    QCOMPARE(qint64(last[QLatin1String("file")][QLatin1String("offset")].toDouble()),
             rowOffsetsOf(second).first());
    // Starting over is told once and nothing else is. In the stopped case the lines are those of
    // the second start, as start() drops the earlier ones.
    QCOMPARE(publisher.linesContaining(QStringLiteral("from its beginning")), 1);
    QCOMPARE(publisher.errorLines().size(), 1);
}

void TestPublish::tlsChecksTheBrokersCertificateAndName_data()
{
    QTest::addColumn<QString>("certifiedName");
    QTest::addColumn<bool>("accepted");
    // The publisher connects to localhost in both rows, and both certificates are signed by the
    // authority it is given. Only the name in the certificate decides.
    QTest::newRow("the broker's own name") << "localhost" << true;
    QTest::newRow("another host's certificate") << "elsewhere.example" << false;
}

void TestPublish::tlsChecksTheBrokersCertificateAndName()
{
    QFETCH(QString, certifiedName);
    QFETCH(bool, accepted);
    // A certificate authority of the test's own, and a broker certificate signed by it.
    QTemporaryDir keys;
    // Runs openssl in the keys folder, so that the file names below can be relative. A program
    // that is not installed, takes too long or reports an error all give false.
    const auto run = [&](const QStringList &arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(keys.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    };
    // The subject alternative name is what the host name is checked against; the certificate gets
    // it from this file when it is signed.
    writeAll(keys.filePath(QStringLiteral("san.ext")),
             "subjectAltName=DNS:" + certifiedName.toLatin1() + '\n');
    QVERIFY2(
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "2", "-subj", "/CN=test authority"})
            && run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out",
                    "broker.csr", "-subj", "/CN=" + certifiedName})
            && run({"x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "broker.pem", "-days", "2", "-extfile", "san.ext"}),
        "openssl cannot make the certificates (scripts/install-deps installs it)");
    // There is no subscriber in this test, so arrival is judged by the publisher's state file and
    // rejection by its exit code.
    MqttBroker broker;
    broker.useTls(keys.filePath(QStringLiteral("broker.pem")),
                  keys.filePath(QStringLiteral("broker.key")));
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    writeAll(
        path,
        "Start,t\r\n,,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n"
        "12/18/2026,09:05,+0025.1,,,,,,,\r\n");
    PublishProcess publisher(m_state.path());
    publisher.start({QStringLiteral("--host"), QStringLiteral("localhost"),
                     QStringLiteral("--port"), broker.portText(), QStringLiteral("--cafile"),
                     keys.filePath(QStringLiteral("ca.pem")), QStringLiteral("--id"),
                     QStringLiteral("tls"), path});
    if (accepted) {
        // The broker acknowledged the row: the state file says so.
        const QByteArray saved = "\"offset\":" + QByteArray::number(QFileInfo(path).size());
        // Looks through all files in the state folder, so the test need not know how the publisher
        // names them. It is called again until the offset has been saved.
        const auto acknowledged = [&] {
            const QDir states(m_state.filePath(QStringLiteral("tc8018")));
            for (const QString &name : states.entryList(QDir::Files))
                if (readAll(states.filePath(name)).contains(saved))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(acknowledged(), kArrivalMs);
        QCOMPARE(publisher.errorLines(), QStringList());
        publisher.signal(SIGTERM);
        QVERIFY(publisher.finished());
        QCOMPARE(publisher.exitCode(), 0);
        return;
    }
    QVERIFY(publisher.finished());
    // The same exit code as for a refused connection.
    QCOMPARE(publisher.exitCode(), 5);
    QVERIFY2(publisher.linesContaining(QStringLiteral("TLS handshake failed")) == 1,
             qPrintable(publisher.errorLines().join(u'\n')));
}

void TestPublish::alarmsOfARisingChannelReachTheBroker()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    SimulatorFaults runaway;
    // Channel 0 gains 10 with each reading, so the rows at which the limits are crossed can be
    // planned.
    runaway.risingChannel = 0;
    runaway.risePerReading = 10;
    LoggerRig rig(runaway);
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges[0] = QStringLiteral("Type K");
    rig.window.name = QStringLiteral("runaway");
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    // Channel 0 of data row n, counted from 0; field 2 follows date and time. A row that does not
    // exist gives 0.
    const auto valueOfRow = [&](int n) {
        QList<QByteArray> rows;
        for (const QByteArray &line : rig.dataLines())
            if (isDataRow(line))
                rows << line;
        return rows.value(n).split(',').value(2).toDouble();
    };
    // The limits are set relative to the first value. The rise has reached 20 on row index 2,
    // above 15, and 50 on index 5, above 45; index 4 with 40 stays below.
    const double first = valueOfRow(0);
    // The warning starts on the third row, the critical alarm on the sixth.
    const QString limits = m_state.filePath(QStringLiteral("runaway.ini"));
    QFile file(limits);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Vin0]\nwarningHigh=%1\ncriticalHigh=%2\n")
                   .arg(first + 15)
                   .arg(first + 45)
                   .toUtf8());
    // Closing writes the buffered text out, so that the publisher finds the whole limits file.
    file.close();
    // Four rows: the warning has started and the critical alarm, due on the sixth, has not.
    QVERIFY(rig.runUntilRows(4));

    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--port"), mqtt.broker.portText(),
                                QStringLiteral("--id"),   QStringLiteral("kiln"),
                                QStringLiteral("--limits"), limits,
                                rig.dataPath()};
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 4, kArrivalMs);
    const auto alarms = [&] { return mqtt.subscriber.payloadsOn(QStringLiteral("/alarm")); };
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 1, kArrivalMs);
    const QJsonObject warning = objectOf(alarms().first());
    QCOMPARE(warning[QLatin1String("channel")].toInt(), 0);
    QCOMPARE(warning[QLatin1String("alarm")].toString(), QStringLiteral("high"));
    QCOMPARE(warning[QLatin1String("level")].toString(), QStringLiteral("warning"));
    QCOMPARE(warning[QLatin1String("state")].toString(), QStringLiteral("start"));
    // The alarm carries the value and, below, the offset of the row that started it, although a
    // fourth row was in the file before the publisher began.
    QCOMPARE(warning[QLatin1String("value")].toDouble(), valueOfRow(2));
    QCOMPARE(warning[QLatin1String("limit")].toDouble(), first + 15);
    QCOMPARE(warning[QLatin1String("unit")].toString(), QStringLiteral("°C"));
    QCOMPARE(warning[QLatin1String("run")].toInt(), 1);
    QVERIFY(warning[QLatin1String("end")].isNull());
    QCOMPARE(qint64(warning[QLatin1String("offset")].toDouble()),
             rowOffsetsOf(rig.data()).value(2));
    // Size of the newest active set; -1 means that none has come yet, which must not be mistaken
    // for the empty set awaited at the end.
    const auto activeNow = [&] {
        const QList<QByteArray> sets = mqtt.subscriber.payloadsOn(QStringLiteral("/alarms"));
        return sets.isEmpty() ? -1 : int(QJsonDocument::fromJson(sets.last()).array().size());
    };
    QTRY_COMPARE_WITH_TIMEOUT(activeNow(), 1, kArrivalMs);

    // Stopped while the warning is active; the critical alarm starts meanwhile. Started
    // again, it tells the critical alarm and not the warning a second time.
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
    // Rows 5 to 7 are written while the publisher is down, the sixth with the start of the
    // critical alarm among them.
    QVERIFY(rig.runUntilRows(7));
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 7, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 2, kArrivalMs);
    QCOMPARE(alarmStates(alarms()),
             QStringList({"start warning high", "start critical high"}));
    QTRY_COMPARE_WITH_TIMEOUT(activeNow(), 2, kArrivalMs);

    // A subscriber that comes later gets the active set, retained.
    MqttSubscriber late(mqtt.broker.port(), QStringLiteral("tc8018/kiln/alarms"));
    QVERIFY2(late.start(&mqtt.error), qPrintable(mqtt.error));
    QTRY_VERIFY_WITH_TIMEOUT(!late.payloadsOn(QStringLiteral("/alarms")).isEmpty(), kArrivalMs);
    const QJsonArray retained =
        QJsonDocument::fromJson(late.payloadsOn(QStringLiteral("/alarms")).last()).array();
    QCOMPARE(retained.size(), 2);
    QCOMPARE(retained[0].toObject()[QLatin1String("level")].toString(), QStringLiteral("warning"));

    // The viewer acknowledges the warning: told, and still active while it holds.
    {
        // Lies below the XDG_CONFIG_HOME given to the publisher. The block matters: QSettings
        // writes its changes at the latest when it is destroyed, and the running publisher can
        // read them only from the file.
        QSettings viewer(m_state.filePath(QStringLiteral("config/tc8018/tc8018-view.conf")),
                         QSettings::IniFormat);
        Alarm acked;
        acked.channel = 0;
        acked.kind = Alarm::Kind::High;
        // The acknowledgement has to name the alarm by channel, kind and start row, here the third
        // row, and by file and run number in store().
        acked.startRow = 2;
        acked.ackMsecs = QDateTime::currentMSecsSinceEpoch();
        acked.ackUser = QStringLiteral("alice");
        Acknowledgements().store(viewer, rig.dataPath(), 1, acked);
    }
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 3, kArrivalMs);
    QCOMPARE(alarmStates(alarms()).last(), QStringLiteral("acknowledged warning high"));
    QCOMPARE(objectOf(alarms().last())[QLatin1String("by")].toString(), QStringLiteral("alice"));
    QTRY_COMPARE_WITH_TIMEOUT(activeNow(), 2, kArrivalMs);

    // The run's stop ends both; a restart after it tells nothing again.
    rig.click();
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 5, kArrivalMs);
    // Skips the two starts and the acknowledgement, which are the first three messages.
    QCOMPARE(alarmStates(alarms()).mid(3), QStringList({"end warning high", "end critical high"}));
    QTRY_COMPARE_WITH_TIMEOUT(activeNow(), 0, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.lastState(), QStringLiteral("online"), kArrivalMs);
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
    // The old "online" must be gone before the restart; otherwise the next wait would be met at
    // once by the message from before.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.lastState(), QStringLiteral("offline"), kArrivalMs);
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.lastState(), QStringLiteral("online"), kArrivalMs);
    // The online status is published after the active set: both have arrived.
    QTRY_COMPARE_WITH_TIMEOUT(activeNow(), 0, kArrivalMs);
    QCOMPARE(alarms().size(), 5);
    QCOMPARE(publisher.errorLines(), QStringList());
}

void TestPublish::staleRunAndAcknowledgementsAreTold()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("viewer.conf"));
    AlarmSettings limits;
    // 150 in the rows below is above this limit and 50 is under it. With latch the alarm stays in
    // the active set after its end until it is acknowledged.
    limits.channels[0].warningHigh = 100;
    limits.channels[0].latch = true;
    limits.channels[3].warningHigh = 1; // a channel the run does not use
    AlarmPublisher alarms(limits, QStringLiteral("tc8018/kiln"), QStringLiteral("/d/8018.txt"));
    alarms.setAcknowledgementStore(store);
    RunSummary run = runOf(QStringLiteral("kiln"), {QStringLiteral("Type K")}, "12/18/2026,09:00");
    // Must be the number used in store() further down, or the acknowledgement would belong to
    // another run.
    run.number = 2;
    // Fills up to eight channels, so channel 3 exists but is not in use.
    for (int c = 1; c < 8; ++c)
        run.ranges << QStringLiteral("Not Used");
    alarms.runStarted(run);
    const qint64 nine = QDateTime(QDate(2026, 12, 18), QTime(9, 0)).toMSecsSinceEpoch();
    // Makes a row with only channel 0 filled. The stamp is built with a fixed "09:0", so minute
    // must be a single digit.
    const auto rowAt = [&](int minute, const QByteArray &reading) {
        RunRow row;
        row.stamp = "12/18/2026,09:0" + QByteArray::number(minute);
        row.minuteMsecs = nine + minute * 60000;
        row.readings[0] = reading;
        return row;
    };
    QVector<AlarmPublisher::Message> told;
    // The first row starts the alarm, the second ends it. Their offsets, 100 and 140, come back in
    // the messages.
    told << alarms.row(run, rowAt(0, "+0150.0"), 100) << alarms.row(run, rowAt(1, "+0050.0"), 140);
    QCOMPARE(alarms.unusedOnce(),
             QStringLiteral("the limits of Vin 3 are not judged: the run does not use that channel"));
    // The notice is given once; after that the string is empty.
    QCOMPARE(alarms.unusedOnce(), QString());
    // Latched: its end is told, and it stays in the active set.
    QCOMPARE(told.size(), 4);
    QCOMPARE(objectOf(told[2].payload)[QLatin1String("state")].toString(), QStringLiteral("end"));
    QCOMPARE(objectOf(told[2].payload)[QLatin1String("end")].toString(),
             QStringLiteral("2026-12-18T09:01"));
    // The set sent after the end still has the latched alarm in it.
    QCOMPARE(QJsonDocument::fromJson(told[3].payload).array().size(), 1);
    QVERIFY(told[3].retain);

    // No new row by the publisher's clock: the stale-run alarm starts, once.
    const qint64 lastChange = nine + 90000;
    QVERIFY(alarms.tick(lastChange + 60000, lastChange, true).isEmpty());
    QVERIFY(alarms.tick(lastChange + 3600000, lastChange, false).isEmpty()); // still reading
    told = alarms.tick(lastChange + 3600000, lastChange, true);
    // value(0) gives an empty message if nothing was told, so the comparison fails here before
    // told[0] is used below.
    QCOMPARE(alarmStates({told.value(0).payload}), QStringList({"start critical no new row"}));
    // The alarm is about the run as a whole and has no channel; its offset is that of the last row
    // handed in.
    QVERIFY(objectOf(told[0].payload)[QLatin1String("channel")].isNull());
    QCOMPARE(qint64(objectOf(told[0].payload)[QLatin1String("offset")].toDouble()), 140);
    // The condition still holds 100 seconds later, but an alarm that is already active is not
    // started again.
    QVERIFY(alarms.tick(lastChange + 3700000, lastChange, true).isEmpty());

    // The viewer acknowledges the latched alarm: told, and gone from the active set.
    {
        QSettings viewer(store, QSettings::IniFormat);
        Alarm acked;
        acked.channel = 0;
        acked.kind = Alarm::Kind::High;
        // Row 0 of the run, where the reading of 150 started the alarm.
        acked.startRow = 0;
        acked.ackMsecs = nine + 600000;
        acked.ackUser = QStringLiteral("alice");
        Acknowledgements().store(viewer, QStringLiteral("/d/8018.txt"), 2, acked);
    }
    told = alarms.tick(lastChange + 3800000, lastChange, true);
    QCOMPARE(alarmStates({told.value(0).payload}), QStringList({"acknowledged warning high"}));
    QCOMPARE(objectOf(told[0].payload)[QLatin1String("by")].toString(), QStringLiteral("alice"));
    // An alarm that has ended needs only the acknowledgement to leave the set; the warning in the
    // broker test, acknowledged while it still holds, stays. What remains is the stale-run alarm.
    const QJsonArray active = QJsonDocument::fromJson(told.value(1).payload).array();
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0].toObject()[QLatin1String("alarm")].toString(), QStringLiteral("no new row"));

    // The next row ends it; a latched alarm whose end was told leaves with the run, untold.
    told = alarms.row(run, rowAt(2, "+0150.0"), 180);
    told << alarms.row(run, rowAt(3, "+0050.0"), 220);
    told << alarms.runStopped(260);
    QStringList states;
    for (const AlarmPublisher::Message &message : told)
        if (!message.retain)
            states << alarmStates({message.payload});
    QCOMPARE(states, QStringList({"end critical no new row", "start warning high",
                                  "end warning high"}));
    // The latched warning left when the run stopped, although nobody acknowledged it and no
    // message told of it.
    QCOMPARE(alarms.activeSet().payload, QByteArray("[]"));
}

// Words in capitals stand for files and are replaced by paths in the temporary folder when the
// test runs. The exit codes expected here are 2 for arguments, settings and limits, 3 for the data
// file, 4 for a refused login and 5 for a failed connection.
void TestPublish::failuresGetOneLineAndTheirExitCode_data()
{
    QTest::addColumn<QString>("broker"); // none, open or login
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");
    QTest::newRow("missing data file")
        << "open" << QStringList{QStringLiteral("MISSING")} << 3 << "cannot read the data file";
    QTest::newRow("connection refused")
        << "none" << QStringList{} << 5 << "cannot connect to the broker";
    QTest::newRow("bad password") << "login"
                                  << QStringList{QStringLiteral("--user"), QStringLiteral("plant"),
                                                 QStringLiteral("--password-file"),
                                                 QStringLiteral("WRONG")}
                                  << 4 << "refused the connection";
    // The password given here must not appear in the error line either; the test looks for it at
    // its end.
    QTest::newRow("no password on the command line")
        << "open" << QStringList{QStringLiteral("--password"), QStringLiteral("secret")} << 2
        << "not taken on the command line";
    QTest::newRow("a misspelt setting")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("SETTINGS")} << 2
        << "line 2: \"hots = plant\" is not a setting";
    QTest::newRow("a wildcard in the id")
        << "open" << QStringList{QStringLiteral("--id"), QStringLiteral("a/#")} << 2
        << "must be topic levels";
    QTest::newRow("limits that contradict each other")
        << "open" << QStringList{QStringLiteral("--limits"), QStringLiteral("LIMITS")} << 2
        << "Vin0: warningLow 900 must be below warningHigh 800";
    // The same contradiction as in the row above, reached through the settings file; the message
    // has to be the same.
    QTest::newRow("limits named in the settings file")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("LIMITED")} << 2
        << "Vin0: warningLow 900 must be below warningHigh 800";
}

void TestPublish::failuresGetOneLineAndTheirExitCode()
{
    QFETCH(QString, broker);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    // A user name is set only for the login row. The broker has a port even when it is not
    // started, so the "none" row can name one where nothing answers.
    MqttBroker mqtt(broker == QLatin1String("login") ? QStringLiteral("plant") : QString(),
                    QStringLiteral("right one"));
    QString error;
    if (broker != QLatin1String("none"))
        QVERIFY2(mqtt.start(&error), qPrintable(error));
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("8018.txt"));
    writeAll(data, "Start,t\r\n");
    writeAll(folder.filePath(QStringLiteral("WRONG")), "wrong one\n");
    writeAll(folder.filePath(QStringLiteral("SETTINGS")), "# the plant's broker\nhots = plant\n");
    writeAll(folder.filePath(QStringLiteral("LIMITS")), "[Vin0]\nwarningLow=900\nwarningHigh=800\n");
    // Written at run time because the path of the limits file is not known before.
    writeAll(folder.filePath(QStringLiteral("LIMITED")),
             "limits = " + folder.filePath(QStringLiteral("LIMITS")).toUtf8() + '\n');
    // These come before the row's own arguments, so that the second --id in the wildcard row is
    // the one that counts.
    QStringList all{QStringLiteral("--port"), mqtt.portText(), QStringLiteral("--id"),
                    QStringLiteral("fail")};
    for (const QString &argument : arguments)
        all << (argument == QLatin1String("MISSING") || argument == QLatin1String("WRONG")
                        || argument == QLatin1String("SETTINGS") || argument == QLatin1String("LIMITS")
                        || argument == QLatin1String("LIMITED")
                    ? folder.filePath(argument)
                    : argument);
    // In that row the missing file is itself the data file; a second path would hide the failure.
    if (!arguments.contains(QStringLiteral("MISSING")))
        all << data;
    PublishProcess publisher(m_state.path());
    publisher.start(all);
    QVERIFY(publisher.finished());
    QCOMPARE(publisher.exitCode(), exitCode);
    const QStringList lines = publisher.errorLines();
    // Exactly one line: neither silence nor a second message.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(told), qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(QStringLiteral("secret")));
}

// The event loop of a QCoreApplication is needed for the QTRY waits and for QProcess, but no
// window system.
QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
