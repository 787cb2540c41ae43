// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "InfluxServer.h"
#include "LoggerRig.h"
#include "MqttBroker.h"
#include "MqttSubscriber.h"
#include "alarm/AcknowledgementStore.h"
#include "publish/AlarmPublisher.h"
#include "publish/PublishState.h"
#include "publish/RowPayload.h"
#include "viewlog/BlockReader.h"
#include "viewlog/LogLines.h"
#include "viewlog/Readings.h"
#include "viewlog/RunParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The limit of a wait, not a pause: the QTRY macros return as soon as their condition holds, so a
// generous value costs time only when a test fails.
constexpr int kArrivalMs = 30000;

// The real tc8018-publish, with a state folder of the test's own.
class PublishProcess {
public:
    // The process gets the test's own environment with the state and settings folders moved. Two
    // objects given the same folder share their saved states, which the tests with two publishers
    // rely on. The password variable is taken out so that one set in the shell running the suite
    // cannot decide whether a login succeeds.
    explicit PublishProcess(const QString &stateFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), stateFolder);
        // The viewer's settings, where the acknowledgements are read from.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), stateFolder + QStringLiteral("/config"));
        environment.remove(QStringLiteral("TC8018_MQTT_PASSWORD"));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(TC8018_PUBLISH));
    }
    // A failed check returns from the test at once, possibly with the publisher still running.
    // Killing it here and waiting for its end keeps it from outliving the test and holding on to
    // the broker or the files.
    ~PublishProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // To be called before start(): a process that runs keeps the environment it was started with.
    void setVariable(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.insert(name, value);
        m_process.setProcessEnvironment(environment);
    }
    // The collected text is dropped at each start, so errorLines() and linesContaining() speak of
    // the latest run only. A test that wants the lines of an earlier run has to read them before
    // it starts the publisher again.
    void start(const QStringList &arguments)
    {
        m_errors.clear();
        m_process.setArguments(arguments);
        m_process.start();
    }
    // Call this straight after start() or signal(), with no wait in the event loop between them.
    // QProcess::waitForFinished() also returns false for a process whose end it has already
    // noticed, which would look like a timeout.
    bool finished(int timeoutMs = 20000) { return m_process.waitForFinished(timeoutMs); }
    int exitCode() const { return m_process.exitCode(); }
    // For a running process only: processId() is 0 when there is none, and kill() takes 0 to mean
    // the caller's own process group, the test included.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // Every line told so far, and those of them that are warnings or errors.
    QStringList allLines()
    {
        // Reading empties QProcess's buffer, so each piece is added to m_errors. That way every
        // call gives all lines since the start, and a QTRY macro can ask again and again without
        // losing any.
        m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList errorLines()
    {
        QStringList lines = allLines();
        // Each line opens with its priority in angle brackets, the form the systemd journal reads:
        // 6 is information, 4 a warning. What is not marked 6 stays in, so a line without a
        // priority counts as an error too.
        lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("<6>")); });
        return lines;
    }
    // Counts lines, not occurrences, and minds upper and lower case. Comparing the count with 1
    // checks two things at once: that the message was told, and that it was not repeated up to
    // then.
    int linesContaining(const QString &text) { return int(allLines().filter(text).size()); }
    // Open to the tests because some need more than the wrappers give: the process number for its
    // entry under /proc, and the standard output of a --check.
    QProcess m_process;

private:
    QString m_errors;
};

// The expected offsets come from the file's bytes alone, independent of the publisher. split()
// takes the newline away, hence the 1 added for each line, while the carriage return stays in the
// line's size. After "Start,t\r\n" the piece is 8 bytes long, so the next line is at 9.
QList<qint64> rowOffsetsOf(const QByteArray &file)
{
    QList<qint64> offsets;
    qint64 at = 0;
    for (const QByteArray &line : file.split('\n')) {
        // The carriage return is cut off for the check only; the size added below still counts it.
        if (isDataRow(line.chopped(line.endsWith('\r') ? 1 : 0)))
            offsets << at;
        at += line.size() + 1;
    }
    return offsets;
}

// A payload that is not a JSON object gives an empty one. Its fields then read as empty or 0, so
// the comparison in the test fails with a message instead of the program stopping.
QJsonObject objectOf(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The offsets in the order the messages came, with repeats kept, so comparing the list with
// rowOffsetsOf() checks order, gaps and duplicates together. JSON numbers are read as doubles,
// which are exact for whole numbers far beyond the size of these files. For JSON rows only; line
// protocol has influxOffsetsOf().
QList<qint64> offsetsOf(const QList<QByteArray> &payloads)
{
    QList<qint64> offsets;
    for (const QByteArray &payload : payloads)
        offsets << qint64(
            objectOf(payload)[QLatin1String("file")][QLatin1String("offset")].toDouble());
    return offsets;
}

// Whether a state file in the folder says that the broker has the rows up to `offset`.
bool acknowledgedUpTo(const QString &stateFolder, qint64 offset)
{
    // The state is searched as plain bytes, so this relies on it being written as JSON without a
    // space after the colon. Every file in the folder is looked at; a test for which another
    // test's state would matter therefore gives its publisher a folder of its own.
    const QByteArray saved = "\"offset\":" + QByteArray::number(offset);
    const QDir states(stateFolder + QStringLiteral("/tc8018"));
    // Not the new state still being written, which has its name only once it is whole.
    for (const QString &name : states.entryList(QDir::Files))
        if (!name.endsWith(QLatin1String(".new")) && readAll(states.filePath(name)).contains(saved))
            return true;
    return false;
}

// Every row of the file arrived, in file order: each offset that arrives is either the
// next row not seen yet or one seen before (sent again after a reconnect or a restart).
void verifyAllInOrder(const QList<qint64> &arrived, const QList<qint64> &rows)
{
    // The index of the first row not seen yet. With rows at 40, 70 and 100, the arrivals 40, 70,
    // 40, 70, 100 move it to 1 and 2, leave it there for the two repeats, and end at 3. The
    // arrivals 40, 100 fail at 100, whose index 2 is beyond 1.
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
    // Reaching the count means that no row is missing at the end either. A failed check here
    // returns from this function and not from the calling test, so call it last.
    QCOMPARE(next, rows.size());
}

// A broker of the test's own with a subscriber to every topic of the publisher.
struct BrokerAndSubscriber {
    // Declared before the subscriber, which takes the broker's port when it is built. The port is
    // therefore fixed before the broker runs, and it has to stay the same when a test stops the
    // broker and starts it again.
    MqttBroker broker;
    MqttSubscriber subscriber{broker.port(), QStringLiteral("tc8018/#")};
    QString error;

    // The broker has to run before the subscriber can connect. If it fails, the subscriber is not
    // tried, and the error text is still the broker's.
    bool start() { return broker.start(&error) && subscriber.start(&error); }
    // Rows of every publisher on this broker, whatever its id or format. A test that runs two of
    // them has to tell the payloads apart itself.
    QList<QByteArray> rows() { return subscriber.payloadsOn(QStringLiteral("/row")); }
    // The size of the last active set, -1 before the first one.
    int activeAlarms()
    {
        const QList<QByteArray> sets = subscriber.payloadsOn(QStringLiteral("/alarms"));
        // Each message carries the whole set, so the last one is the current state. The -1 keeps a
        // wait for 0 from succeeding before any set has arrived.
        return sets.isEmpty() ? -1 : int(QJsonDocument::fromJson(sets.last()).array().size());
    }
    QString lastState()
    {
        const QList<QByteArray> statuses = subscriber.payloadsOn(QStringLiteral("/status"));
        // Empty before the first status. The last message decides, whether the publisher sent it
        // or the broker did as the publisher's last will.
        return statuses.isEmpty() ? QString()
                                  : objectOf(statuses.last())[QLatin1String("state")].toString();
    }
};

// Stops the publisher and starts it again, each seen in its status.
bool restartedAndOnline(PublishProcess &publisher, BrokerAndSubscriber &mqtt,
                        const QStringList &arguments)
{
    // The wait for "offline" is needed before the new start: the "online" of the run before would
    // otherwise satisfy the second wait at once, and the caller would go on before the new process
    // had connected.
    publisher.signal(SIGTERM);
    if (!publisher.finished()
        || !QTest::qWaitFor([&] { return mqtt.lastState() == QLatin1String("offline"); },
                            kArrivalMs))
        return false;
    publisher.start(arguments);
    return QTest::qWaitFor([&] { return mqtt.lastState() == QLatin1String("online"); }, kArrivalMs);
}

// The alarm messages as "state level alarm", in the order they came.
QStringList alarmStates(const QList<QByteArray> &payloads)
{
    // For example, a payload with the state "start", the level "warning" and the alarm "high"
    // becomes "start warning high". A field that is missing leaves its place empty, so the text
    // then matches none of the expected ones.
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

// A run of one Type K channel, as the logger starts it, and these rows.
// A run's start block, as the logger writes it, with its first channels on Type K.
QByteArray startBlock(const QByteArray &test, int typeKChannels = 1)
{
    // The range line has two empty fields under Date and Time. The block ends with one comma and
    // each channel brings its own, so one Type K channel gives ",,Type K,Not Used" and so on. The
    // loop fills all channels, the first typeKChannels of them with Type K.
    QByteArray block =
        "Start," + test + "\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n,";
    for (int c = 0; c < kChannelCount; ++c)
        block += c < typeKChannels ? ",Type K" : ",Not Used";
    return block + "\r\n";
}

// The run is named "t" and has Vin 0 in use. There is no Stop line, so the run is still open after
// the last row. The rows must bring their own line ends.
QByteArray runWith(const QByteArray &rows)
{
    return startBlock("t") + rows;
}

// The file replaced by one holding these bytes, renamed over it in one step as rotation
// tools and editors do: the name is never missing meanwhile.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    // The new content is complete under another name before the rename puts it in place, so a
    // reader finds either the old file or the new one, never half of one. std::rename() is used
    // because QFile::rename() refuses a name that exists. The result is another inode, hence
    // another file identity to the publisher.
    writeAll(path + QStringLiteral(".new"), bytes);
    return std::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                       QFile::encodeName(path).constData())
           == 0;
}

// The same file (its inode) holding these bytes instead, as a copy over it leaves it.
bool rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    // Opening for reading and writing leaves the content alone; resize(0) then empties the file
    // without replacing it. With no bytes to write, this is a plain truncation, and it still
    // returns true because 0 bytes written equals the size of 0.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.resize(0) && file.write(bytes) == bytes.size();
}

// The start offset of 40 is a made-up number that the expected payloads repeat as the run's
// "offset". The run's number keeps its default; a test that needs another sets it afterwards.
RunSummary runOf(const QString &test, const QStringList &ranges, const QByteArray &firstStamp)
{
    RunSummary run;
    run.testName = test;
    run.ranges = ranges;
    run.startOffset = 40;
    run.firstStamp = firstStamp;
    return run;
}

} // namespace

// Some of these tests call the payload, time and alarm code directly. The others run the real
// program against a real broker or InfluxDB: write or log a data file, start the publisher, wait
// for the rows to arrive, then compare their offsets with those counted from the file's bytes.
// Stops, kills and changes of the file come between these steps. The waits watch for a visible
// effect, a message, a log line or a saved offset, so that the next step does not overtake the
// publisher.
class TestPublish : public QObject {
    Q_OBJECT
private slots:
    void payloads_data();
    void payloads();
    void rowTimesInARealZone_data();
    void rowTimesInARealZone();
    void rowTimeGivesTheRuleRowAfterRow_data();
    void rowTimeGivesTheRuleRowAfterRow();
    void viewerAndPublisherJudgeAtTheSameTimes_data();
    void viewerAndPublisherJudgeAtTheSameTimes();
    void influxDbStoresTheLinesAsWritten();
    void loggerRowsArriveOnceWithTheirValues();
    void brokerAndPublisherRestartedMidRun();
    void backlogPublishedWhenTheBrokerReturns();
    void influxRowsOfOneMinuteStayApartAcrossARestart();
    void overLongLineSkippedWhileFollowing();
    void linesOutOfPlaceAreSkippedAsTheViewerSkipsThem();
    void replacedOrShortenedFileStartsOver_data();
    void replacedOrShortenedFileStartsOver();
    void tlsChecksTheBrokersCertificateAndName_data();
    void tlsChecksTheBrokersCertificateAndName();
    void alarmsOfARisingChannelReachTheBroker();
    void staleRunAndAcknowledgementsAreTold();
    void acknowledgementsGivenWhileAwayAreTold_data();
    void activeSetEndsWithItsRun_data();
    void activeSetEndsWithItsRun();
    void acknowledgementsGivenWhileAwayAreTold();
    void failuresGetOneLineAndTheirExitCode_data();
    void failuresGetOneLineAndTheirExitCode();
    void versionIsShown();
    void stateFolder_data();
    void stateFolder();
    void stateKeptWholeOnAFullDisk();
    void topicsRefusedByTheBrokerAreToldOnceAndBackedOff_data();
    void topicsRefusedByTheBrokerAreToldOnceAndBackedOff();
    void twoFormatsOfOneIdKeepTheirConnections();
    void aConnectionTakenOverIsToldWithItsCause();
    void influxDbGetsEveryRowOnceThroughKillsAndStops();
    void influxDbRefusalsAreToldAndWaitedOut_data();
    void influxDbRefusalsAreToldAndWaitedOut();
    void checkShowsWhatItUsesAndTriesThePeerOnce();

private:
    // One folder for all tests that do not bring their own, so states of several tests lie side by
    // side in it. They stay apart because PublishState::pathFor() takes the data file, the broker
    // and the topics, and the tests use different ones.
    QTemporaryDir m_state;
};

// The expected texts are compared byte for byte, so they fix the order of the fields and the
// digits of the numbers as well as the meaning. Channels that are not used appear in neither
// format.
void TestPublish::payloads_data()
{
    QTest::addColumn<bool>("influx");
    QTest::addColumn<QString>("test");
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<QList<QByteArray>>("readings");
    QTest::addColumn<QByteArray>("expected");

    const QString notUsed = QStringLiteral("Not Used");
    const QStringList twoChannels{QStringLiteral("Type K"),
                                  notUsed,
                                  notUsed,
                                  QStringLiteral("+/- 1V"),
                                  notUsed,
                                  notUsed,
                                  notUsed,
                                  notUsed};
    // Both texts are shared by the JSON rows of the table. The part left out between them is the
    // test's name, which each row writes in its escaped form, and the run's start. The times carry
    // +01:00 because payloads() works in Berlin's zone in December.
    const QByteArray head = R"({"logger":"oven-1","time":"2026-12-18T09:05+01:00","run":{"test":)";
    const QByteArray file =
        R"(,"file":{"path":"/d/8018.txt","id":"1:2","generation":"5ab1","offset":123},"channels":[)";
    // JSON allows neither a plus sign nor leading zeros, so "+0025.0" becomes 25.0. The decimals
    // are kept as logged: "-0003.10" becomes -3.10, with the last zero that a conversion through a
    // double would lose. The text field carries the reading unchanged.
    QTest::newRow("json: numbers from their own digits")
        << false << QStringLiteral("furnace 2") << twoChannels
        << QList<QByteArray>{"+0025.0", "", "", "-0003.10", "", "", "", ""}
        << head + R"("furnace 2","start":"2026-12-18T09:00+01:00","offset":40})" + file
               + R"({"name":"Vin 0","range":"Type K","unit":"°C","value":25.0,"text":"+0025.0"},)"
               + R"({"name":"Vin 3","range":"+/- 1V","unit":"V","value":-3.10,"text":"-0003.10"}]})";
    // JSON wants a digit after the point, so "7." becomes 7.0. The reading with a control byte in
    // front is not a number and gives null, though "+1.0" follows it.
    QTest::newRow("json: what is no number is null, a bare point gets its zero")
        << false << QStringLiteral("t") << twoChannels
        << QList<QByteArray>{"7.", "", "", "\x01+1.0", "", "", "", ""}
        << head + R"("t","start":"2026-12-18T09:00+01:00","offset":40})" + file
               + R"({"name":"Vin 0","range":"Type K","unit":"°C","value":7.0,"text":"7."},)"
               // A control byte in a reading's text shows as the replacement character.
               + R"({"name":"Vin 3","range":"+/- 1V","unit":"V","value":null,"text":")"
               + QByteArray("\xEF\xBF\xBD") + R"(+1.0"}]})";
    // In JSON a quote gets a backslash and a backslash is doubled, so the closing backslash of the
    // name cannot swallow the quote that ends the string. The channel in use has an empty reading
    // and is still listed, with null and an empty text.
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
        << head + R"("oven \"3\", north\\","start":"2026-12-18T09:00+01:00","offset":40})" + file
               + R"({"name":"Vin 0","range":"Type J","unit":"°C","value":null,"text":""}]})";
    // Spaces, commas and equals signs are escaped in tag values. For "ERR" the value field is left
    // out but the line stays, because line protocol needs at least one field and file_offset is
    // there. The time is in nanoseconds: 1797581100 s is 08:05 UTC, which is 09:05 in Berlin in
    // winter.
    QTest::newRow("influx: a line per channel, no value where there is no number")
        << true << QStringLiteral("oven 3, north") << twoChannels
        << QList<QByteArray>{"+0025.0", "", "", "ERR", "", "", "", ""}
        << QByteArray(
               R"(tc8018,logger=oven-1,test=oven\ 3\,\ north,run_start=2026-12-18T09:00+01:00,file=1:2,)"
               R"(generation=5ab1,seq=0,channel=Vin\ 0,range=Type\ K,unit=°C value=25.0,file_offset=123i )"
               R"(1797581100000000000)"
               "\n"
               R"(tc8018,logger=oven-1,test=oven\ 3\,\ north,run_start=2026-12-18T09:00+01:00,file=1:2,)"
               R"(generation=5ab1,seq=0,channel=Vin\ 3,range=+/-\ 1V,unit=V file_offset=123i 1797581100000000000)");
    // InfluxDB 1.x keeps a doubled backslash doubled and cannot end a value with one.
    QTest::newRow("influx: backslashes as they are, none at a value's end")
        << true << QStringLiteral(R"(C:\runs\ 7=a\)") << twoChannels
        << QList<QByteArray>{"+0025.0", "", "", "", "", "", "", ""}
        << QByteArray(
               R"(tc8018,logger=oven-1,test=C:\runs\\ 7\=a,run_start=2026-12-18T09:00+01:00,file=1:2,)"
               R"(generation=5ab1,seq=0,channel=Vin\ 0,range=Type\ K,unit=°C value=25.0,file_offset=123i )"
               R"(1797581100000000000)"
               "\n"
               R"(tc8018,logger=oven-1,test=C:\runs\\ 7\=a,run_start=2026-12-18T09:00+01:00,file=1:2,)"
               R"(generation=5ab1,seq=0,channel=Vin\ 3,range=+/-\ 1V,unit=V file_offset=123i 1797581100000000000)");
}

void TestPublish::payloads()
{
    QFETCH(bool, influx);
    QFETCH(QString, test);
    QFETCH(QStringList, ranges);
    QFETCH(QList<QByteArray>, readings);
    QFETCH(QByteArray, expected);
    RunRow row;
    // Five minutes after the run's start, so that a payload which mixed up the two times would not
    // match.
    row.stamp = "12/18/2026,09:05";
    for (int c = 0; c < kChannelCount; ++c)
        row.readings[size_t(c)] = readings[c];
    // One RowTime serves both the run's start and the row. It builds on the rows it has seen, so
    // the calls have to follow the file's order: the start first, then the row.
    RowTime time(QTimeZone("Europe/Berlin"));
    const QString runStart = time.take("12/18/2026,09:00", false).iso();
    // The values in order are the logger's id, the file's path, its identity, the row's offset,
    // its sequence number, its time, the run's start and the file's generation. The offset of 123
    // and the sequence number of 0 come back in the expected texts.
    const RowPlace place{QStringLiteral("oven-1"),
                         QStringLiteral("/d/8018.txt"),
                         QStringLiteral("1:2"),
                         123,
                         0,
                         time.take(row.stamp, false),
                         runStart,
                         QStringLiteral("5ab1")};
    const RunSummary run = runOf(test, ranges, "12/18/2026,09:00");
    const QByteArray payload = RowPayload::row(
        influx ? RowPayload::Format::Influx : RowPayload::Format::Json, place, run, row);
    // After the exact comparison the JSON is also parsed, because an expected text that was itself
    // malformed would compare equal all the same.
    QCOMPARE(payload, expected);
    if (!influx)
        QVERIFY(QJsonDocument::fromJson(payload).isObject());
}

void TestPublish::rowTimesInARealZone_data()
{
    QTest::addColumn<QString>("zone");
    // One run's rows in file order: the time written, and the time published.
    QTest::addColumn<QStringList>("rows");

    // The clocks go back at 03:00 summer time to 02:00 winter time: 02:xx comes twice.
    QTest::newRow("the repeated hour: first pass, clock-back, second pass")
        << "Europe/Berlin"
        << QStringList{"10/25/2026,01:59 2026-10-25T01:59+02:00",
                       "10/25/2026,02:30 2026-10-25T02:30+02:00",
                       "10/25/2026,02:59 2026-10-25T02:59+02:00",
                       "10/25/2026,02:00 2026-10-25T02:00+01:00",
                       "10/25/2026,02:30 2026-10-25T02:30+01:00",
                       "10/25/2026,03:00 2026-10-25T03:00+01:00"};
    // The time is ambiguous here, and no row goes back on the clock to settle it, so both rows
    // keep the summer offset.
    QTest::newRow("the repeated hour without a clock-back in the run: the first pass")
        << "Europe/Berlin"
        << QStringList{"10/25/2026,02:10 2026-10-25T02:10+02:00",
                       "10/25/2026,02:40 2026-10-25T02:40+02:00"};
    // The third row leaves the repeated hour. A year later 02:30 is in the repeated hour of that
    // autumn, and it must come out as the first pass again, not as the second pass remembered from
    // the year before.
    QTest::newRow("a clock-back after the repeated hour starts the next one afresh")
        << "Europe/Berlin"
        << QStringList{"10/25/2026,02:50 2026-10-25T02:50+02:00",
                       "10/25/2026,02:05 2026-10-25T02:05+01:00",
                       "10/25/2026,04:00 2026-10-25T04:00+01:00",
                       "10/31/2027,02:30 2027-10-31T02:30+02:00"};
    // 02:00 to 03:00 does not exist: read as winter time, it names a summer time after it.
    QTest::newRow("the skipped hour is never produced")
        << "Europe/Berlin"
        << QStringList{"03/29/2026,01:59 2026-03-29T01:59+01:00",
                       "03/29/2026,02:00 2026-03-29T03:00+02:00",
                       "03/29/2026,02:30 2026-03-29T03:30+02:00",
                       "03/29/2026,03:00 2026-03-29T03:00+02:00"};
    // The clocks go back at 02:00 here, so 01:xx is the hour that comes twice. The row at the
    // year's end checks the minus sign of an offset away from any change.
    QTest::newRow("west of UTC, where the offset is negative")
        << "America/New_York"
        << QStringList{"11/01/2026,01:30 2026-11-01T01:30-04:00",
                       "11/01/2026,01:00 2026-11-01T01:00-05:00",
                       "12/31/2026,23:59 2026-12-31T23:59-05:00"};
    // The rows a day apart are far from a change, where an offset kept from the row before is
    // right. The next ones check that a kept offset is given up in time on entering the repeated
    // hour, and again after it.
    QTest::newRow("days from a transition, then into the repeated hour and out")
        << "Europe/Berlin" << QStringList{"10/20/2026,12:00 2026-10-20T12:00+02:00",
                                          "10/21/2026,12:00 2026-10-21T12:00+02:00",
                                          "10/25/2026,02:30 2026-10-25T02:30+02:00",
                                          "10/25/2026,02:10 2026-10-25T02:10+01:00",
                                          "11/20/2026,12:00 2026-11-20T12:00+01:00",
                                          "11/21/2026,12:00 2026-11-21T12:00+01:00"};
    // The minutes of the offset must be written too: +05:30, not +05:00.
    QTest::newRow("an offset of hours and minutes")
        << "Asia/Kolkata" << QStringList{"01/01/2027,00:00 2027-01-01T00:00+05:30"};
    // UTC is written as +00:00 and not as Z. The two rows also pass from 28 to 29 February in a
    // leap year.
    QTest::newRow("UTC") << "UTC"
                         << QStringList{"02/28/2028,23:59 2028-02-28T23:59+00:00",
                                        "02/29/2028,00:00 2028-02-29T00:00+00:00"};
}

void TestPublish::rowTimesInARealZone()
{
    QFETCH(QString, zone);
    QFETCH(QStringList, rows);
    const QTimeZone timeZone(zone.toUtf8());
    QVERIFY2(timeZone.isValid(), qPrintable(zone + QStringLiteral(" is not in the zone database "
                                                                  "(the tzdata package)")));
    // The rows as a run of a file, read by the file's reader, which marks the clock-backs.
    QByteArray file = "Start,t\r\n";
    QStringList expected;
    for (const QString &row : rows) {
        // The first half of each entry, up to the space, is the stamp as the logger writes it, and
        // the second is the expected time. One reading and seven empty ones make a full row of
        // eight channels.
        file += row.section(u' ', 0, 0).toLatin1() + ",+0025.0,,,,,,,\r\n";
        expected << row.section(u' ', 1);
    }
    RowTime rowTime(timeZone);
    QStringList taken;
    BlockReader reader;
    // The times are taken inside the reader's callback, row after row, as a row's time can depend
    // on the ones before it. The start line raises an event of another kind, which is passed over.
    reader.feed(file, [&](const BlockReader::Event &event) {
        if (event.kind != BlockReader::Kind::Row)
            return;
        const ZonedMinute minute = rowTime.take(event.stamp(), event.clockBack);
        taken << minute.iso();
        // The instant, which line protocol carries, is the one the text names.
        QCOMPARE(QDateTime::fromString(minute.iso(), Qt::ISODate).toMSecsSinceEpoch(), minute.msecs);
    });
    // A failed comparison inside the callback only leaves the callback. This one covers the whole
    // run, and it fails as well when a row was not reported at all.
    QCOMPARE(taken, expected);
}

// The zones differ in how their clocks change: an hour east and west of UTC, half an hour, and not
// at all.
void TestPublish::rowTimeGivesTheRuleRowAfterRow_data()
{
    QTest::addColumn<QString>("zone");
    QTest::newRow("Europe/Berlin") << "Europe/Berlin";
    QTest::newRow("America/New_York") << "America/New_York";
    QTest::newRow("a half-hour change, Australia/Lord_Howe") << "Australia/Lord_Howe";
    QTest::newRow("UTC") << "UTC";
}

// Row after row, the times that RowTime keeps from the rows before it are those it gives
// a row on its own, every few minutes of two years, through every transition.
void TestPublish::rowTimeGivesTheRuleRowAfterRow()
{
    QFETCH(QString, zone);
    const QTimeZone timeZone(zone.toUtf8());
    QVERIFY2(timeZone.isValid(), qPrintable(zone
                                            + QStringLiteral(" is not in the zone database "
                                                             "(the tzdata package)")));
    // UTC only serves to count through the calendar without gaps. Its date and time are then
    // written down as local clock times, so the skipped and the repeated hours of each zone are
    // all walked through.
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // Two years of 366 days are 1,054,080 minutes. Steps of 13 minutes give about 81,000 rows in
    // each direction, and as 13 and 60 share no factor, the rows fall on every minute of the hour
    // in turn.
    constexpr qint64 kMinutes = 2 * 366 * 1440;
    // Forward, and backward with every row a clock-back.
    for (const bool back : {false, true}) {
        RowTime rows(timeZone);
        for (qint64 step = 0; step < kMinutes; step += 13) {
            // Backward, the walk starts at the far end and each row is earlier than the one
            // before, which is why it is marked as a clock-back.
            const QDateTime written = from.addSecs((back ? kMinutes - step : step) * 60);
            const QByteArray stamp = RowStamp::at(written.date(), written.time()).text();
            // A new RowTime has nothing kept from earlier rows, so it gives the plain rule. The
            // one called next has seen every row before this one, and anything it kept too long
            // shows as a difference.
            const ZonedMinute alone = RowTime(timeZone).take(stamp, back);
            const ZonedMinute taken = rows.take(stamp, back);
            // The message is put together only on a difference, as this runs for each of the many
            // rows. It names the stamp and both results.
            if (!(taken == alone))
                QFAIL(qPrintable(QStringLiteral("%1: %2 after the rows before it, %3 alone")
                                     .arg(QString::fromLatin1(stamp), taken.iso(), alone.iso())));
        }
    }
}

void TestPublish::viewerAndPublisherJudgeAtTheSameTimes_data()
{
    // One run's rows in file order, "stamp reading", and its rate-of-rise alarms (more than
    // 20 a minute over one minute) as "start end" in the zone.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("alarms");

    // 02:59 summer time to 02:00 winter time is one minute: a rise of 30 in it.
    QTest::newRow("across the clock-back into the repeated hour")
        << QStringList{"10/25/2026,02:58 +0020.0", "10/25/2026,02:59 +0030.0",
                       "10/25/2026,02:00 +0060.0", "10/25/2026,02:01 +0061.0"}
        << QStringList{"2026-10-25T02:00+01:00 2026-10-25T02:01+01:00"};
    // The reading rises by 30 from 01:59 to 02:00, more than the limit of 20, so the alarm starts
    // at 02:00. The next rise is 1 and ends it at 02:01. Both times carry the summer offset.
    QTest::newRow("the repeated hour's first pass, no clock-back")
        << QStringList{"10/25/2026,01:59 +0020.0", "10/25/2026,02:00 +0050.0",
                       "10/25/2026,02:01 +0051.0"}
        << QStringList{"2026-10-25T02:00+02:00 2026-10-25T02:01+02:00"};
    // An hour back on the clock is not a rise over a minute.
    QTest::newRow("an hour's clock-back outside the repeated hour")
        << QStringList{"10/24/2026,03:00 +0020.0", "10/24/2026,02:00 +0060.0",
                       "10/24/2026,02:01 +0061.0"}
        << QStringList{};
    // 01:59 and 03:00 are one minute apart in truth. The rise of 30 between them therefore counts
    // as a rise over one minute, where the clock's own difference of 61 minutes would hide it.
    QTest::newRow("across the skipped hour")
        << QStringList{"03/29/2026,01:58 +0020.0", "03/29/2026,01:59 +0030.0",
                       "03/29/2026,03:00 +0060.0", "03/29/2026,03:01 +0061.0"}
        << QStringList{"2026-03-29T03:00+02:00 2026-03-29T03:01+02:00"};
    // 02:00 never was: read with the offset before the gap, one minute after 01:59.
    QTest::newRow("a time in the skipped hour")
        << QStringList{"03/29/2026,01:59 +0030.0", "03/29/2026,02:00 +0060.0",
                       "03/29/2026,02:01 +0061.0"}
        << QStringList{"2026-03-29T03:00+02:00 2026-03-29T03:01+02:00"};
}

void TestPublish::viewerAndPublisherJudgeAtTheSameTimes()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, alarms);
    const QTimeZone zone("Europe/Berlin");
    QVERIFY2(zone.isValid(), "Europe/Berlin is not in the zone database (the tzdata package)");
    QByteArray file = "Start,t\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                      "Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    // The stamp already holds the comma between date and time. The reading goes to Vin 0 and the
    // other seven channels stay empty.
    for (const QString &row : rows)
        file += row.section(u' ', 0, 0).toLatin1() + ',' + row.section(u' ', 1).toLatin1()
                + ",,,,,,,\r\n";
    // More than 20 within one minute on Vin 0 is the only limit set, so the alarms found below can
    // only come from the rate of rise.
    AlarmSettings limits;
    limits.channels[0].warningRateHigh = 20;
    limits.channels[0].rateMinutes = 1;
    // The viewer's alarms hold instants and the publisher's messages hold texts. This turns an
    // instant into the text of the same form, with the zone's offset at that instant, so both can
    // be compared with the table.
    const auto zoned = [&](qint64 msecs) {
        return ZonedMinute{msecs,
                           zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC))}
            .iso();
    };

    // The viewer's way: the run's rows parsed, then judged.
    RunSummary summary = runOf(QStringLiteral("t"), {QStringLiteral("Type K")}, QByteArray());
    for (int c = 1; c < kChannelCount; ++c)
        summary.ranges << QStringLiteral("Not Used");
    // The parser is given every line of the file, header included, and the zone. It turns the
    // stamps into instants by itself, without the RowTime used further down, which is what makes
    // the comparison worth doing.
    RunParser parser(summary, zone);
    LogLines::forEachLine(file,
                          [&](const char *line, qsizetype size) { parser.feedLine(line, size); });
    const RunData run = parser.take();
    QCOMPARE(run.rows.size(), rows.size());
    QStringList judged;
    // judgeRun() sees the finished run at once, while the publisher below is handed one row after
    // another. Both have to find the same starts and ends.
    for (const Alarm &alarm : AlarmTracker::judgeRun(run, limits))
        judged << zoned(alarm.startMsecs) + ' ' + zoned(alarm.endMsecs);
    QCOMPARE(judged, alarms);

    // The publisher's way: row by row, each row's time by the one rule.
    RowTime rowTime(zone);
    AlarmPublisher publisher(limits, QStringLiteral("tc8018/kiln"), QStringLiteral("/d/8018.txt"),
                             zone);
    // The run has to be announced before its first row is handed over.
    publisher.runStarted(summary);
    QStringList published;
    qsizetype row = 0;
    BlockReader reader;
    reader.feed(file, [&](const BlockReader::Event &event) {
        if (event.kind != BlockReader::Kind::Row)
            return;
        // Taken once for each row in file order; both the row handed to the publisher and the text
        // in its message come from this one value.
        const ZonedMinute time = rowTime.take(event.stamp(), event.clockBack);
        // The viewer's rows are at the instants the publisher publishes.
        QCOMPARE(run.rows.minuteMsecs(row++), time.msecs);
        for (const AlarmPublisher::Message &message : publisher.row(
                 summary, RunParser::rowOf(event, time.msecs), event.start, false, time.iso())) {
            const QJsonObject alarm = QJsonDocument::fromJson(message.payload).object();
            // The ending "/alarm" leaves out the active sets, whose topic ends in "/alarms". Only
            // the end message holds both times. In each case of the table that has an alarm the
            // last row ends it, so none is missed here.
            if (message.topic.endsWith(QLatin1String("/alarm")) && alarm["state"] == "end")
                published << alarm["start"].toString() + ' ' + alarm["end"].toString();
        }
    });
    QCOMPARE(published, alarms);
}

void TestPublish::influxDbStoresTheLinesAsWritten()
{
    if (!InfluxServer::installed())
        QSKIP("influxd is not installed (the influxdb package): the lines are checked against "
              "line protocol's grammar in payloads() only");
    InfluxServer influx;
    QString error;
    QVERIFY2(influx.start(&error), qPrintable(error));
    int status = 0;
    // Names with the characters that line protocol treats specially: backslashes inside and at the
    // end, spaces, a comma, an equals sign and a tab. One has backslashes right before a space and
    // a comma, where an escape is easily confused with the text.
    const QStringList names{QStringLiteral(R"(C:\runs\7)"), QStringLiteral("oven 3, north=hot"),
                            QStringLiteral(R"(ends in \)"), QStringLiteral(R"(a\ b\,c)"),
                            QStringLiteral("tab\there")};
    RowTime time(QTimeZone("Europe/Berlin"));
    QByteArray lines;
    qint64 offset = 100;
    // All rows have the same minute. They stay separate points in InfluxDB because the test's name
    // is a tag, and the offsets 100 to 104 tell them apart as well.
    for (const QString &name : names) {
        RunRow row;
        row.stamp = "10/25/2026,02:30";
        row.readings[0] = "+0025.0";
        RunSummary run = runOf(name, {QStringLiteral("Type K")}, row.stamp);
        const RowPlace place{QStringLiteral(R"(oven\1)"),
                             QStringLiteral("/d/8018.txt"),
                             QStringLiteral("1:2"),
                             offset++,
                             0,
                             time.take(row.stamp, false),
                             QStringLiteral("2026-10-25T02:30+02:00"),
                             QStringLiteral("5ab1")};
        lines += RowPayload::influx(place, run, row) + '\n';
    }
    const QByteArray written = influx.post(QStringLiteral("/write?db=plant"), lines, &status);
    // InfluxDB answers a write it has stored with 204 and no content. With any other answer its
    // text is the explanation, so it becomes the message.
    QVERIFY2(status == 204, written.constData());

    const auto query = [&](const QString &statement) {
        return influx.query(QStringLiteral("plant"), statement);
    };
    QStringList stored;
    // Each result is a pair of the tag's key and its value, hence the index 1.
    for (const QJsonValue &pair : query(QStringLiteral("SHOW TAG VALUES FROM tc8018 WITH KEY = test")))
        stored << pair.toArray()[1].toString();
    // Both lists are sorted, because the order in which the server lists the values is not what is
    // checked.
    stored.sort();
    // Two names come back changed: the closing backslash is gone, since a tag value cannot end in
    // one, and the tab has become a space. The others return exactly as they went in.
    QStringList expected{QStringLiteral(R"(C:\runs\7)"), QStringLiteral("oven 3, north=hot"),
                         QStringLiteral("ends in "), QStringLiteral(R"(a\ b\,c)"),
                         QStringLiteral("tab here")};
    expected.sort();
    QCOMPARE(stored, expected);
    // The generation is a tag of its own, beside the file's identity.
    const QJsonArray generations = query("SHOW TAG VALUES FROM tc8018 WITH KEY = generation");
    QCOMPARE(generations.size(), 1);
    QCOMPARE(generations[0].toArray()[1].toString(), QStringLiteral("5ab1"));
    // The offset's field takes no quotes, and the time is the instant of the first pass.
    const QJsonArray values =
        query(QStringLiteral("SELECT file_offset, logger FROM tc8018 ORDER BY time LIMIT 1"));
    QCOMPARE(values.size(), 1);
    // Each result starts with its time, followed by the selected fields. 02:30 in the first pass
    // is summer time, two hours ahead, hence 00:30 UTC.
    QCOMPARE(values[0].toArray()[0].toString(), QStringLiteral("2026-10-25T00:30:00Z"));
    QCOMPARE(values[0].toArray()[1].toInt(), 100);
    QCOMPARE(values[0].toArray()[2].toString(), QStringLiteral(R"(oven\1)"));
}

void TestPublish::loggerRowsArriveOnceWithTheirValues()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));

    // The module hangs up in the fifth scan: the rows from there on have empty readings.
    SimulatorFaults hangsUp;
    // 35 in all: four scans of eight, then three more, so the break comes in the middle of the
    // fifth scan and that row holds readings as well as gaps.
    hangsUp.hangUpAfter = 4 * 8 + 3;
    LoggerRig rig(hangsUp);
    QVERIFY_LOG_FOLDER(rig);
    // Channels 0, 3 and 5 are in use, with gaps between them, so a mix-up of a channel's number
    // and its place in the message would show.
    rig.window.ranges.fill(QStringLiteral("Not Used"));
    rig.window.ranges[0] = QStringLiteral("Type K");
    rig.window.ranges[3] = QStringLiteral("+/- 1V");
    rig.window.ranges[5] = QStringLiteral("probe 7");
    rig.window.name = QStringLiteral("furnace 2");
    rig.click();
    // Three rows are in the file before the publisher starts and the next ones come while it runs,
    // so both the reading of a backlog and the following of a growing file are covered.
    QVERIFY(rig.runUntilRows(3));

    PublishProcess publisher(m_state.path());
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
    // Equal lists mean that each row arrived once and in file order, at the offset where its line
    // begins.
    QCOMPARE(offsetsOf(payloads), rowOffsetsOf(rig.data()));
    bool sawNull = false;
    for (int i = 0; i < payloads.size(); ++i) {
        const QJsonObject message = objectOf(payloads[i]);
        const QList<QByteArray> fields = rows[i].split(',');
        // The publisher was given no time zone, so the expected time is worked out in the system's
        // zone as well.
        QCOMPARE(message[QLatin1String("time")].toString(),
                 RowTime().take(fields[0] + ',' + fields[1], false).iso());
        QCOMPARE(message[QLatin1String("run")][QLatin1String("test")].toString(),
                 QStringLiteral("furnace 2"));
        const QJsonArray channels = message[QLatin1String("channels")].toArray();
        QCOMPARE(channels.size(), 3);
        // The message lists only the channels in use, so its index runs 0, 1, 2 while c is 0, 3,
        // 5. In the file's line the date and the time come first, so the reading of Vin 3 is field
        // 5.
        int at = 0;
        for (const int c : {0, 3, 5}) {
            const QJsonObject channel = channels[at++].toObject();
            QCOMPARE(channel[QLatin1String("name")].toString(), QStringLiteral("Vin %1").arg(c));
            QCOMPARE(channel[QLatin1String("range")].toString(), rig.window.ranges[size_t(c)]);
            const QByteArray reading = fields[2 + c];
            QCOMPARE(channel[QLatin1String("text")].toString().toLatin1(), reading);
            // The text must match the file in either case. The value must be the same number where
            // there is one, and null, not 0, where the reading is empty.
            if (isNumericReading(reading)) {
                QCOMPARE(channel[QLatin1String("value")].toDouble(), reading.toDouble());
            } else {
                QVERIFY(channel[QLatin1String("value")].isNull());
                sawNull = true;
            }
        }
    }
    // Without an empty reading in the file the null branch above would never have run, and the
    // test would pass without having checked it.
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
    // Rows added while the publisher is down. After the restart the total has to match the file
    // exactly, which fails if the older rows are sent again as well as if the new ones are missed.
    QVERIFY(rig.runUntilRows(8));
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), rig.rows(), kArrivalMs);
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

    // The wait that follows makes sure that the publisher has noticed the loss before more rows
    // are logged. These rows then really have to be held back and sent later.
    mqtt.broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("lost the broker")), 1,
                              kArrivalMs);
    QVERIFY(rig.runUntilRows(6));
    QVERIFY2(mqtt.broker.start(&mqtt.error), qPrintable(mqtt.error));
    // This line is told when the connection is back after some seconds of trying, and the count of
    // 1 says it is told once.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("s of trying")), 1,
                              kArrivalMs);
    QVERIFY(rig.runUntilRows(7));
    // Waits for the last row and not for a number of rows, because a row whose acknowledgement was
    // lost with the connection may arrive twice.
    QTRY_VERIFY_WITH_TIMEOUT(offsetsOf(mqtt.rows()).endsWith(rowOffsetsOf(rig.data()).last()),
                             kArrivalMs);
    QCOMPARE(publisher.linesContaining(QStringLiteral("lost the broker")), 1);

    // Killed, it leaves its last will; started again, it resends at most what the broker
    // acknowledged since its last save.
    publisher.signal(SIGKILL);
    QVERIFY(publisher.finished());
    // A killed process cannot publish anything itself, so "offline" here is the will the broker
    // holds for it. Waiting for it also makes sure the broker has dropped the old connection.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.lastState(), QStringLiteral("offline"), kArrivalMs);
    QVERIFY(rig.runUntilRows(10));
    publisher.start(arguments);
    QTRY_VERIFY_WITH_TIMEOUT(offsetsOf(mqtt.rows()).endsWith(rowOffsetsOf(rig.data()).last()),
                             kArrivalMs);
    // Repeats are allowed, gaps and a wrong order are not. An exact comparison of the lists would
    // be too strict after a kill.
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
    // With --wait the publisher keeps trying when the first connection fails. Without it a refused
    // connection ends the program with exit code 5, as the table of failures shows.
    publisher.start({QStringLiteral("--wait"), QStringLiteral("--port"), mqtt.broker.portText(),
                     QStringLiteral("--id"), QStringLiteral("backlog"), rig.dataPath()});
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("cannot connect")), 1,
                              kArrivalMs);
    constexpr int kRows = 2000;
    QVERIFY(rig.runUntilRows(kRows, qint64(kRows) * 20 * 1000));
    QVERIFY2(mqtt.broker.start(&mqtt.error), qPrintable(mqtt.error));
    // A longer limit than elsewhere, as all 2,000 rows have to go through the broker to the
    // subscriber.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), kRows, 120000);
    QCOMPARE(offsetsOf(mqtt.rows()), rowOffsetsOf(rig.data()));
    // Still one line after the whole outage: the attempts that followed the first failure were not
    // told one by one.
    QCOMPARE(publisher.linesContaining(QStringLiteral("cannot connect")), 1);
}

void TestPublish::influxRowsOfOneMinuteStayApartAcrossARestart()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    // Used three times with the same minute and reading, so that only the sequence number can keep
    // the points apart. InfluxDB replaces a point that has the same tags and time as a new one.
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
    // The file is written again with the same beginning and one row more while the publisher is
    // stopped. It has to go on from the saved offset, and also to know how many rows of 09:05 lie
    // before it.
    writeAll(path, readAll(path) + row);
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 4, kArrivalMs);
    QStringList seqs;
    for (const QByteArray &line : mqtt.rows())
        seqs << QString::fromLatin1(line.mid(line.indexOf(",seq=") + 5, 1));
    // The first 0 is the row of 09:04. The rows of 09:05 count 0 and 1 before the restart, and the
    // one added later gets 2; starting again from 0 would overwrite the first of them in InfluxDB.
    QCOMPARE(seqs, (QStringList{"0", "0", "1", "2"}));
}

void TestPublish::overLongLineSkippedWhileFollowing()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    writeAll(path, runWith("12/18/2026,09:01,+0025.1,,,,,,,\r\n"));
    PublishProcess publisher(m_state.path());
    publisher.start({QStringLiteral("--port"), mqtt.broker.portText(), QStringLiteral("--id"),
                     QStringLiteral("long"), path});
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 1, kArrivalMs);

    // What the publisher has read, from the kernel's count.
    const auto bytesRead = [&] {
        // The "rchar" line of this file counts the bytes that the process has taken in through
        // read calls, from files and elsewhere. It is a running total, so the test works with the
        // difference from a value taken earlier.
        QFile io(QStringLiteral("/proc/%1/io").arg(publisher.m_process.processId()));
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QByteArray text = io.readAll();
        const qsizetype at = text.indexOf("rchar: ");
        // The label with its space is 7 characters long, so the number runs from there to the end
        // of the line.
        return text.mid(at + 7, text.indexOf('\n', at) - at - 7).toLongLong();
    };
    // The file's size before the append is the offset at which the long line will begin. The
    // warning has to name this byte.
    const qint64 longStart = QFileInfo(path).size();
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    // A 1.1 MB line in two pieces: the publisher reads into the first before the second comes.
    const qint64 before = bytesRead();
    QVERIFY(before >= 0);
    QVERIFY(file.write("12/18/2026,09:02," + QByteArray(600 * 1000, 'x')) > 0 && file.flush());
    // At least 64 KiB read means that the publisher is inside the unfinished line. The rest comes
    // only then, so the line really is met in two parts.
    QTRY_VERIFY_WITH_TIMEOUT(bytesRead() - before >= 64 * 1024, kArrivalMs);
    const QByteArray after = "12/18/2026,09:03,+0025.3,,,,,,,\r\n12/18/2026,09:04,+0025.4,,,,,,,\r\n";
    // The line is now 17 bytes of stamp and 1,100,000 of filling, which makes the 1100017 bytes
    // named in the warning; the line end does not count. Two ordinary rows follow, to show that
    // reading goes on after it.
    QVERIFY(file.write(QByteArray(500 * 1000, 'x') + "\r\n" + after) > 0 && file.flush());
    // Read through in one look: between the last piece landing and the rows after it
    // reaching the broker, the publisher's count of bytes read stands well short of the
    // file's end at a value or two, where one that read a look at a time, a poll apart,
    // would stand at one for each 64 KiB look.
    const qint64 appended = QFileInfo(path).size() - longStart;
    // Each distinct count seen while well short of the end stands for one pause between looks. The
    // set keeps a count that is sampled several times from being counted twice.
    QSet<qint64> shortOfTheEnd;
    const auto rowsArrived = [&] {
        const qint64 read = bytesRead() - before;
        if (read < appended - 64 * 1024)
            shortOfTheEnd.insert(read);
        return mqtt.rows().size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(rowsArrived(), 3, kArrivalMs);
    QVERIFY2(
        shortOfTheEnd.size() <= 3,
        qPrintable(
            QStringLiteral("the line was read in at least %1 looks").arg(shortOfTheEnd.size())));
    QList<qint64> rows = rowOffsetsOf(readAll(path));
    rows.removeOne(longStart); // shaped as a row, but no row of the logger's
    QCOMPARE(offsetsOf(mqtt.rows()), rows);
    const QStringList lines = publisher.errorLines();
    // One warning for the whole line, although it was met in two pieces and while the file was
    // still growing.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("the line at byte %1 of %2 is 1100017 bytes long")
                                        .arg(longStart)
                                        .arg(path)),
             qPrintable(lines.first()));
}


void TestPublish::linesOutOfPlaceAreSkippedAsTheViewerSkipsThem()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    // A range line after the first row is not the run's; a row longer than any of the
    // logger's lines is skipped, and so is a start line as long, which opens no run.
    const QByteArray start = "Start,t\r\n"
                             ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                             "Not Used\r\n";
    // The same row is used everywhere, so only the offsets can tell which copies were published.
    const QByteArray row = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    const QByteArray laterRanges =
        ",,Type J,Type J,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    // Two MiB of digits, shaped like a row. The long start line has the same size, and the row
    // after it follows a Stop line, so it belongs to no run and must not be published.
    const QByteArray longRow = "12/18/2026,09:06,+" + QByteArray(2 << 20, '1') + ",,,,,,,\r\n";
    const QByteArray longStart = "Start," + QByteArray(2 << 20, 'n') + "\r\n";
    const QByteArray file = start + row + laterRanges + row + longRow + row + "Stop,t\r\n"
                            + longStart + row;
    writeAll(path, file);
    // The second good row lies after the start lines, the first row and the misplaced range line.
    // The third lies after the second and the long row. The ordinary row at the very end is left
    // out of the list on purpose.
    const qint64 second = start.size() + row.size() + laterRanges.size();
    const QList<qint64> rows{start.size(), second, second + row.size() + longRow.size()};

    PublishProcess publisher(m_state.path());
    publisher.start({QStringLiteral("--port"), mqtt.broker.portText(), QStringLiteral("--id"),
                     QStringLiteral("hostile"), path});
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), rows.size(), kArrivalMs);
    // Acknowledged up to the file's end: every line after the last row was read too.
    QTRY_VERIFY_WITH_TIMEOUT(acknowledgedUpTo(m_state.path(), file.size()), kArrivalMs);
    QCOMPARE(offsetsOf(mqtt.rows()), rows);
    // The misplaced line says Type J for the first channel, so Type K in every message shows that
    // it was ignored, also by the rows after it.
    for (const QByteArray &payload : mqtt.rows())
        QCOMPARE(objectOf(payload)["channels"].toArray().first()["range"].toString(),
                 QStringLiteral("Type K"));
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
}

void TestPublish::replacedOrShortenedFileStartsOver_data()
{
    QTest::addColumn<bool>("whileStopped");
    QTest::addColumn<QString>("how");
    // Every kind of change is tried twice: with the publisher stopped, where it has only its saved
    // state to notice the change by, and with it running on the open file.
    for (const bool stopped : {true, false})
        for (const char *how :
             {"replaced", "shortened in place", "overwritten in place by a longer one",
              "truncated and logged into again"})
            QTest::addRow("%s while %s", how, stopped ? "stopped" : "following") << stopped << how;
}

void TestPublish::replacedOrShortenedFileStartsOver()
{
    QFETCH(bool, whileStopped);
    QFETCH(QString, how);
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    const QByteArray first = startBlock("oven") + "12/18/2026,09:05,+0025.1,,,,,,,\r\n"
                             + "12/18/2026,09:06,+0025.2,,,,,,,\r\n"
                             + "12/18/2026,09:07,+0025.3,,,,,,,\r\n";
    writeAll(path, first);
    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--port"), mqtt.broker.portText(),
                                QStringLiteral("--id"), QStringLiteral("over"), path};
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 3, kArrivalMs);
    // Kept for the end of the test, where the keys of the old rows are compared with those of the
    // new ones.
    const QList<QByteArray> before = mqtt.rows();
    if (whileStopped) {
        publisher.signal(SIGTERM);
        QVERIFY(publisher.finished());
    }
    // The same test a day later: the same header, rows at the offsets of the old ones.
    QByteArray second = startBlock("oven") + "12/19/2026,10:00,+0030.0,,,,,,,\r\n";
    if (how == QLatin1String("replaced")) {
        QVERIFY(replaceFile(path, second));
    } else if (how == QLatin1String("shortened in place")) {
        QVERIFY(rewriteInPlace(path, second));
    } else if (how == QLatin1String("overwritten in place by a longer one")) {
        // Five rows more make six, against three in the old file. The offset reached before is
        // still inside the new file, so its size gives nothing away and only the content can show
        // the change.
        for (int minute = 1; minute < 6; ++minute)
            second += "12/19/2026,10:0" + QByteArray::number(minute) + ",+0030.0,,,,,,,\r\n";
        QVERIFY(rewriteInPlace(path, second));
    } else {
        // What a rotation by copy and truncation leaves, and the logger's next run in it.
        QVERIFY(rewriteInPlace(path, QByteArray()));
        if (!whileStopped)
            QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("was shortened")), 1,
                                      kArrivalMs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(second), second.size());
    }
    if (whileStopped)
        publisher.start(arguments);
    const QList<qint64> rows = rowOffsetsOf(second);
    // The three old rows stay in the subscriber's list, and every row of the new file has to come
    // after them, starting from its first.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 3 + rows.size(), kArrivalMs);
    const QList<QByteArray> after = mqtt.rows().mid(3);
    QCOMPARE(offsetsOf(after), rows);
    const QJsonObject last = objectOf(after.last());
    // The last row is 33 bytes long with its line end: 16 of stamp, a comma, 7 of reading, 7
    // commas and 2 for the line end. The first 16 of these are the stamp.
    QCOMPARE(last[QLatin1String("time")].toString(),
             RowTime().take(second.right(33).left(16), false).iso());
    // Each row's key (identity, generation, offset) is one no row before it had.
    const auto keyOf = [](const QByteArray &payload) {
        const QJsonObject file = objectOf(payload)[QLatin1String("file")].toObject();
        return QStringList{file[QLatin1String("id")].toString(),
                           file[QLatin1String("generation")].toString(),
                           QString::number(file[QLatin1String("offset")].toDouble())};
    };
    QSet<QStringList> keys;
    for (const QByteArray &payload : before + after)
        keys.insert(keyOf(payload));
    // The new rows lie at offsets the old ones had, so a set this large needs another identity or
    // another generation for them. With fewer entries, a consumer that stores rows by key would
    // overwrite old ones.
    QCOMPARE(keys.size(), 3 + rows.size());
    QVERIFY(!keyOf(before.first()).at(1).isEmpty());
    // Only the rename brings a new identity. In the cases changed in place the identity stays the
    // same, and the generation alone has to keep the keys apart.
    QCOMPARE(keyOf(after.first()).at(0) == keyOf(before.first()).at(0),
             how != QLatin1String("replaced"));
    // Starting over is told once, and that line is the only warning of the run.
    QCOMPARE(publisher.linesContaining(QStringLiteral("from its beginning")), 1);
    QCOMPARE(publisher.errorLines().size(), 1);
}

void TestPublish::tlsChecksTheBrokersCertificateAndName_data()
{
    QTest::addColumn<QString>("certifiedName");
    QTest::addColumn<QString>("trust"); // cafile, or the private system store: file, folder, none
    QTest::addColumn<QString>("told");  // "" when accepted
    // Accepted, because the certificate names the host that the publisher is told to connect to
    // and the authority comes from the given file.
    QTest::newRow("--cafile, the broker's own name") << "localhost" << "cafile" << "";
    QTest::newRow("--cafile, another host's certificate")
        << "elsewhere.example" << "cafile" << "is not for the host name localhost";
    QTest::newRow("the system's store holds the authority, in SSL_CERT_FILE")
        << "localhost" << "file" << "";
    QTest::newRow("the system's store holds the authority, in SSL_CERT_DIR")
        << "localhost" << "folder" << "";
    QTest::newRow("the system's store without the authority")
        << "localhost" << "none" << "is not signed by an authority in the system's certificate store";
}

void TestPublish::tlsChecksTheBrokersCertificateAndName()
{
    QFETCH(QString, certifiedName);
    QFETCH(QString, trust);
    QFETCH(QString, told);
    const bool accepted = told.isEmpty();
    // A certificate authority of the test's own, and a broker certificate signed by it.
    QTemporaryDir keys;
    // Runs one openssl command in the folder of the keys, so the commands can use bare file names.
    // It returns false if the program is missing, takes too long or reports an error.
    const auto run = [&](const QStringList &arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(keys.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    };
    // The host name goes into the certificate as a subject alternative name, which is where TLS
    // clients look for it.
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
    MqttBroker broker;
    // To be set before the broker starts, as the certificate is part of its configuration.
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
    // A system store of the test's own, with or without the test's authority.
    QTemporaryDir store;
    const QString storeFile = store.filePath(QStringLiteral("certificates.pem"));
    // The file exists in every case and is left empty unless this row puts the authority in it.
    // The publisher is pointed at it either way, so the certificates of the machine running the
    // test do not come into play.
    writeAll(storeFile, trust == QLatin1String("file") ? readAll(keys.filePath(QStringLiteral("ca.pem")))
                                                       : QByteArray());
    const QString storeFolder = store.filePath(QStringLiteral("certs"));
    QVERIFY(QDir().mkpath(storeFolder));
    if (trust == QLatin1String("folder")) {
        QVERIFY(QFile::copy(keys.filePath(QStringLiteral("ca.pem")),
                            storeFolder + QStringLiteral("/test-authority.pem")));
        // OpenSSL finds a certificate in a folder by a name made from a hash of its subject. The
        // rehash command creates the links with these names; the copied file alone would not be
        // found.
        QVERIFY(run({"rehash", storeFolder}));
    }
    QTemporaryDir state; // what another row of the table saved says nothing here
    PublishProcess publisher(state.path());
    publisher.setVariable(QStringLiteral("SSL_CERT_FILE"), storeFile);
    publisher.setVariable(QStringLiteral("SSL_CERT_DIR"), storeFolder);
    // The address is given as a name and not as numbers, because this name is what the certificate
    // is checked against.
    QStringList arguments{QStringLiteral("--host"), QStringLiteral("localhost"),
                          QStringLiteral("--port"), broker.portText(), QStringLiteral("--id"),
                          QStringLiteral("tls"), path};
    // A file with the authority turns TLS on by itself. Without one, --tls asks for it and the
    // system's store decides.
    arguments << (trust == QLatin1String("cafile")
                      ? QStringList{QStringLiteral("--cafile"), keys.filePath(QStringLiteral("ca.pem"))}
                      : QStringList{QStringLiteral("--tls")});
    publisher.start(arguments);
    if (accepted) {
        // The broker acknowledged the row: the state file says so.
        const QByteArray saved = "\"offset\":" + QByteArray::number(QFileInfo(path).size());
        const auto acknowledged = [&] {
            const QDir states(state.filePath(QStringLiteral("tc8018")));
            for (const QString &name : states.entryList(QDir::Files))
                if (readAll(states.filePath(name)).contains(saved))
                    return true;
            return false;
        };
        // There is no subscriber in this test, so the saved offset is what proves that the row
        // went through the encrypted connection.
        QTRY_VERIFY_WITH_TIMEOUT(acknowledged(), kArrivalMs);
        QCOMPARE(publisher.errorLines(), QStringList());
        publisher.signal(SIGTERM);
        QVERIFY(publisher.finished());
        QCOMPARE(publisher.exitCode(), 0);
        return;
    }
    // A rejected certificate ends the program without any signal, as there is no --wait. It exits
    // with 5, the code for a connection that could not be made.
    QVERIFY(publisher.finished());
    QCOMPARE(publisher.exitCode(), 5);
    const QStringList lines = publisher.errorLines();
    QVERIFY2(lines.size() == 1 && lines.first().contains(QStringLiteral("TLS handshake failed: "))
                 && lines.first().contains(told),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void TestPublish::alarmsOfARisingChannelReachTheBroker()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    SimulatorFaults runaway;
    runaway.risingChannel = 0;
    runaway.risePerReading = 10;
    LoggerRig rig(runaway);
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges[0] = QStringLiteral("Type K");
    rig.window.name = QStringLiteral("runaway");
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    // Reads a row's value from the log itself, counting rows from 0. Field 2 is Vin 0, after the
    // date and the time.
    const auto valueOfRow = [&](int n) {
        QList<QByteArray> rows;
        for (const QByteArray &line : rig.dataLines())
            if (isDataRow(line))
                rows << line;
        return rows.value(n).split(',').value(2).toDouble();
    };
    // The limits are set from the first reading, as the simulator decides where the channel
    // starts. With a rise of 10 a row, first + 15 is passed by row 2, at +20, and first + 45 by
    // row 5, at +50. Each limit lies midway between two readings.
    const double first = valueOfRow(0);
    // The warning starts on the third row, the critical alarm on the sixth.
    const QString limits = m_state.filePath(QStringLiteral("runaway.ini"));
    QFile file(limits);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Vin0]\nwarningHigh=%1\ncriticalHigh=%2\n")
                   .arg(first + 15)
                   .arg(first + 45)
                   .toUtf8());
    file.close();
    // Four rows hold the start of the warning but not yet that of the critical alarm, so just one
    // message is expected at first.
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
    // The value is the reading that started the alarm, the third row's, and not the latest one.
    QCOMPARE(warning[QLatin1String("value")].toDouble(), valueOfRow(2));
    QCOMPARE(warning[QLatin1String("limit")].toDouble(), first + 15);
    QCOMPARE(warning[QLatin1String("unit")].toString(), QStringLiteral("°C"));
    QCOMPARE(warning[QLatin1String("run")].toInt(), 1);
    QVERIFY(warning[QLatin1String("end")].isNull());
    // Its start is the time of its row, as the row's own message gives it.
    QCOMPARE(warning[QLatin1String("start")].toString(),
             objectOf(mqtt.rows().value(2))[QLatin1String("time")].toString());
    QCOMPARE(qint64(warning[QLatin1String("offset")].toDouble()),
             rowOffsetsOf(rig.data()).value(2));
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 1, kArrivalMs);

    // Stopped while the warning is active; the critical alarm starts meanwhile. Started
    // again, it tells the critical alarm and not the warning a second time.
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
    // The sixth row, which starts the critical alarm, is written while the publisher is down. It
    // has to find it in the rows it catches up on.
    QVERIFY(rig.runUntilRows(7));
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 7, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 2, kArrivalMs);
    // A publisher that forgot what it had told would send the warning again, and the list would be
    // longer.
    QCOMPARE(alarmStates(alarms()),
             QStringList({"start warning high", "start critical high"}));
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 2, kArrivalMs);

    // A subscriber that comes later gets the active set, retained.
    MqttSubscriber late(mqtt.broker.port(), QStringLiteral("tc8018/kiln/alarms"));
    QVERIFY2(late.start(&mqtt.error), qPrintable(mqtt.error));
    QTRY_VERIFY_WITH_TIMEOUT(!late.payloadsOn(QStringLiteral("/alarms")).isEmpty(), kArrivalMs);
    const QJsonArray retained =
        QJsonDocument::fromJson(late.payloadsOn(QStringLiteral("/alarms")).last()).array();
    // Both alarms are in the one retained message, the warning first.
    QCOMPARE(retained.size(), 2);
    QCOMPARE(retained[0].toObject()[QLatin1String("level")].toString(), QStringLiteral("warning"));

    // The viewer acknowledges the warning: told, and still active while it holds.
    {
        // The store is opened for the same data file, as the viewer does it. The alarm is matched
        // by run, channel, kind and the row it started on, counted from 0, so these have to be
        // those of the warning told above.
        AcknowledgementStore viewer(rig.dataPath());
        Alarm acked;
        acked.channel = 0;
        acked.kind = Alarm::Kind::High;
        acked.startRow = 2;
        acked.ackMsecs = QDateTime::currentMSecsSinceEpoch();
        acked.ackUser = QStringLiteral("alice");
        QVERIFY(viewer.add(acked, 1, QByteArray(), QStringLiteral("viewer")).ok);
    }
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 3, kArrivalMs);
    QCOMPARE(alarmStates(alarms()).last(), QStringLiteral("acknowledged warning high"));
    QCOMPARE(objectOf(alarms().last())[QLatin1String("by")].toString(), QStringLiteral("alice"));
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 2, kArrivalMs);

    // The run's stop ends both; a restart after it tells nothing again.
    rig.click();
    // Two starts, one acknowledgement and two ends make five; the ends are the last two.
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 5, kArrivalMs);
    QCOMPARE(alarmStates(alarms()).mid(3), QStringList({"end warning high", "end critical high"}));
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 0, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.lastState(), QStringLiteral("online"), kArrivalMs);
    // The run is over, so the new process must neither send its alarms again nor bring them back
    // into the active set.
    QVERIFY(restartedAndOnline(publisher, mqtt, arguments));
    // The online status is published after the active set: both have arrived.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 0, kArrivalMs);
    QCOMPARE(alarms().size(), 5);
    QCOMPARE(publisher.errorLines(), QStringList());
}

void TestPublish::staleRunAndAcknowledgementsAreTold()
{
    QTemporaryDir dir;
    // This test drives AlarmPublisher directly with a clock of its own, so the hour without a row
    // takes no time.
    const QString store = dir.filePath(QStringLiteral("8018.txt.acknowledgements"));
    AlarmSettings limits;
    limits.channels[0].warningHigh = 100;
    // A latched alarm stays in the active set after its end until somebody acknowledges it.
    limits.channels[0].latch = true;
    limits.channels[3].warningHigh = 1; // a channel the run does not use
    AlarmPublisher alarms(limits, QStringLiteral("tc8018/kiln"), QStringLiteral("/d/8018.txt"));
    alarms.setAcknowledgementStore(store);
    RunSummary run = runOf(QStringLiteral("kiln"), {QStringLiteral("Type K")}, "12/18/2026,09:00");
    run.number = 2;
    for (int c = 1; c < kChannelCount; ++c)
        run.ranges << QStringLiteral("Not Used");
    alarms.runStarted(run);
    // Made from local time, like the stamps of the rows. rowAt() then adds whole minutes, so stamp
    // and instant stay in step.
    const qint64 nine = QDateTime(QDate(2026, 12, 18), QTime(9, 0)).toMSecsSinceEpoch();
    const auto rowAt = [&](int minute, const QByteArray &reading) {
        RunRow row;
        row.stamp = "12/18/2026,09:0" + QByteArray::number(minute);
        row.minuteMsecs = nine + minute * 60000;
        row.readings[0] = reading;
        return row;
    };
    QVector<AlarmPublisher::Message> told;
    // 150 is above the limit of 100 and starts the alarm; 50 ends it a minute later. Each change
    // gives two messages, the event and the new active set, which makes the four counted below.
    told << alarms.row(run, rowAt(0, "+0150.0"), 100) << alarms.row(run, rowAt(1, "+0050.0"), 140);
    QCOMPARE(alarms.unusedOnce(),
             QStringLiteral("the limits of Vin 3 are not judged: the run does not use that channel"));
    // The note about the unused channel is given once; later calls return an empty text.
    QCOMPARE(alarms.unusedOnce(), QString());
    // Latched: its end is told, and it stays in the active set.
    QCOMPARE(told.size(), 4);
    QCOMPARE(objectOf(told[2].payload)[QLatin1String("state")].toString(), QStringLiteral("end"));
    QCOMPARE(objectOf(told[2].payload)[QLatin1String("end")].toString(),
             QStringLiteral("2026-12-18T09:01"));
    QCOMPARE(QJsonDocument::fromJson(told[3].payload).array().size(), 1);
    QVERIFY(told[3].retain);

    // No new row by the publisher's clock: the stale-run alarm starts, once.
    const qint64 lastChange = nine + 90000;
    QVERIFY(alarms.tick(lastChange + 60000, lastChange, true).isEmpty());
    QVERIFY(alarms.tick(lastChange + 3600000, lastChange, false).isEmpty()); // still reading
    // An hour has passed and the file is read to its end, so the alarm starts. A minute was not
    // enough, and neither was the hour while rows were still being read, when silence says nothing
    // about the logger.
    told = alarms.tick(lastChange + 3600000, lastChange, true);
    QCOMPARE(alarmStates({told.value(0).payload}), QStringList({"start critical no new row"}));
    // This alarm concerns the whole run and so has no channel. Its offset is that of the last row,
    // 140.
    QVERIFY(objectOf(told[0].payload)[QLatin1String("channel")].isNull());
    QCOMPARE(qint64(objectOf(told[0].payload)[QLatin1String("offset")].toDouble()), 140);
    QVERIFY(alarms.tick(lastChange + 3700000, lastChange, true).isEmpty());

    // The viewer acknowledges the latched alarm: told, and gone from the active set.
    {
        AcknowledgementStore viewer(QStringLiteral("/d/8018.txt"), store);
        Alarm acked;
        acked.channel = 0;
        acked.kind = Alarm::Kind::High;
        acked.startRow = 0;
        acked.ackMsecs = nine + 600000;
        acked.ackUser = QStringLiteral("alice");
        QVERIFY(viewer.add(acked, 2, "12/18/2026,09:00", QStringLiteral("viewer")).ok);
    }
    // The timer's tick does not deliver acknowledgements; they come from the call after it.
    QVERIFY(alarms.tick(lastChange + 3800000, lastChange, true).isEmpty());
    told = alarms.acknowledgements();
    QCOMPARE(alarmStates({told.value(0).payload}), QStringList({"acknowledged warning high"}));
    QCOMPARE(objectOf(told[0].payload)[QLatin1String("by")].toString(), QStringLiteral("alice"));
    const QJsonArray active = QJsonDocument::fromJson(told.value(1).payload).array();
    // The latched alarm had already ended, so the acknowledgement removes it. The missing row is
    // still missing and stays in the set.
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
    QCOMPARE(alarms.activeSet().payload, QByteArray("[]"));
}

void TestPublish::acknowledgementsGivenWhileAwayAreTold_data()
{
    QTest::addColumn<bool>("brokerKilled"); // else the publisher is stopped
    QTest::newRow("the broker killed") << true;
    QTest::newRow("the publisher stopped") << false;
}

void TestPublish::acknowledgementsGivenWhileAwayAreTold()
{
    QFETCH(bool, brokerKilled);
    BrokerAndSubscriber mqtt;
    // Saved at every change, so that a kill keeps the subscriber's session.
    mqtt.broker.configure("autosave_interval 1");
    mqtt.broker.configure("autosave_on_changes true");
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    // Two excursions above the latched warning: two alarms that stay active.
    writeAll(path,
             runWith("12/18/2026,09:00,+0150.0,,,,,,,\r\n12/18/2026,09:01,+0050.0,,,,,,,\r\n"
                     "12/18/2026,09:02,+0150.0,,,,,,,\r\n12/18/2026,09:03,+0050.0,,,,,,,\r\n"));
    const QString limits = folder.filePath(QStringLiteral("latched.ini"));
    writeAll(limits, "[Vin0]\nwarningHigh=100\nlatch=true\n");
    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--wait"),
                                QStringLiteral("--port"),
                                mqtt.broker.portText(),
                                QStringLiteral("--id"),
                                QStringLiteral("away"),
                                QStringLiteral("--limits"),
                                limits,
                                path};
    publisher.start(arguments);
    const auto alarms = [&] {
        return alarmStates(mqtt.subscriber.payloadsOn(QStringLiteral("/alarm")));
    };
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 4, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 2, kArrivalMs);

    // The acknowledgements have to fall into the gap. The test therefore goes on only once the
    // publisher has noticed the loss, or has ended.
    if (brokerKilled) {
        mqtt.broker.kill();
        QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("lost the broker")), 1,
                                  kArrivalMs);
    } else {
        publisher.signal(SIGTERM);
        QVERIFY(publisher.finished());
        QCOMPARE(publisher.exitCode(), 0);
    }
    // Given meanwhile, the later excursion's first.
    AcknowledgementStore store(path);
    // The alarm of row 2 is acknowledged before that of row 0. The messages must follow the order
    // in which the acknowledgements were given, not that of the alarms' starts; the two user names
    // tell them apart.
    for (const qsizetype startRow : {2, 0}) {
        Alarm given;
        given.channel = 0;
        given.startRow = startRow;
        given.ackMsecs = QDateTime::currentMSecsSinceEpoch();
        given.ackUser = startRow == 2 ? QStringLiteral("alice") : QStringLiteral("bob");
        QVERIFY(store.add(given, 1, "12/18/2026,09:00", QStringLiteral("web")).ok);
    }
    if (brokerKilled)
        QVERIFY2(mqtt.broker.start(&mqtt.error), qPrintable(mqtt.error));
    else
        publisher.start(arguments);

    // Four messages from before and one for each acknowledgement.
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 6, kArrivalMs);
    QCOMPARE(alarms().mid(4),
             QStringList({"acknowledged warning high", "acknowledged warning high"}));
    const QList<QByteArray> told = mqtt.subscriber.payloadsOn(QStringLiteral("/alarm")).mid(4);
    QCOMPARE(objectOf(told[0])[QLatin1String("by")].toString(), QStringLiteral("alice"));
    QCOMPARE(objectOf(told[1])[QLatin1String("by")].toString(), QStringLiteral("bob"));
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 0, kArrivalMs);

    // The state keeps that the broker has them: started again, nothing is told twice.
    QVERIFY(restartedAndOnline(publisher, mqtt, arguments));
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 0, kArrivalMs);
    // Six still, after a restart: the acknowledgements already delivered were not read from the
    // store as new ones.
    QCOMPARE(alarms().size(), 6);
    QCOMPARE(publisher.errorLines().filter(QStringLiteral("cannot")), QStringList());
}

void TestPublish::activeSetEndsWithItsRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("whileStopped");
    QTest::newRow("its stop line") << "stop" << false;
    // "A cut" means that the old run has no Stop line, as after a power failure. The start of the
    // next run has to end its alarms.
    QTest::newRow("another run's start after a cut") << "cut" << false;
    QTest::newRow("another run's start after a cut, while stopped") << "cut" << true;
    QTest::newRow("the file replaced") << "replaced" << false;
    QTest::newRow("the file rewritten in place") << "rewritten" << false;
}

void TestPublish::activeSetEndsWithItsRun()
{
    QFETCH(QString, how);
    QFETCH(bool, whileStopped);
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    // Three channels above their limits: three alarms active when the run ends.
    const QByteArray hot = startBlock("hot", 3)
                           + "12/18/2026,09:00,+0150.0,+0150.0,+0150.0,,,,,\r\n"
                           + "12/18/2026,09:01,+0160.0,+0160.0,+0160.0,,,,,\r\n";
    // All readings are far below the limit, so the new run brings no alarm of its own that could
    // be mistaken for one of the old run.
    const QByteArray cool =
        startBlock("cool", 3) + "12/19/2026,07:00,+0020.0,+0020.0,+0020.0,,,,,\r\n";
    writeAll(path, hot);
    const QString limits = folder.filePath(QStringLiteral("limits.ini"));
    writeAll(limits, "[Vin0]\nwarningHigh=100\n[Vin1]\nwarningHigh=100\n[Vin2]\nwarningHigh=100\n");
    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--port"),
                                mqtt.broker.portText(),
                                QStringLiteral("--id"),
                                QStringLiteral("ends"),
                                QStringLiteral("--limits"),
                                limits,
                                path};
    publisher.start(arguments);
    const auto alarms = [&] { return mqtt.subscriber.payloadsOn(QStringLiteral("/alarm")); };
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 3, kArrivalMs);
    // The test waits until the set with all three alarms has arrived, so the empty set later on
    // cannot be one from before.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 3, kArrivalMs);
    if (whileStopped) {
        publisher.signal(SIGTERM);
        QVERIFY(publisher.finished());
    }
    // The Stop line and the next run's start are appended as the logger appends them: a
    // file written again from its start would be a rewrite, published anew.
    const auto append = [&path](const QByteArray &bytes) {
        // Opened for each append and flushed, so the bytes are in the file before the next step.
        QFile file(path);
        return file.open(QIODevice::Append) && file.write(bytes) == bytes.size() && file.flush();
    };
    if (how == QLatin1String("stop")) {
        QVERIFY(append("Stop,hot\r\n"));
    } else if (how == QLatin1String("cut")) {
        QVERIFY(append(cool));
    } else if (how == QLatin1String("replaced")) {
        QVERIFY(replaceFile(path, cool));
    } else {
        // The new run's only row is written twice, which makes the file one byte longer than the
        // old one, the difference between "cool" and "hot". The file has not shrunk, so the
        // publisher must notice the change by its content.
        QVERIFY(rewriteInPlace(path, cool + cool.mid(cool.indexOf("12/19"))));
    }
    if (whileStopped)
        publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(alarms().size(), 6, kArrivalMs);
    // One end for each of the three channels, after their three starts.
    QCOMPARE(alarmStates(alarms().mid(3)),
             QStringList({"end warning high", "end warning high", "end warning high"}));
    for (const QByteArray &payload : alarms().mid(3)) {
        // The ends belong to the old run: its number, and the time of its last row at 09:01. The
        // new file's rows have no part in them, even where the old rows can no longer be read.
        const QJsonObject ended = objectOf(payload);
        QCOMPARE(ended[QLatin1String("reason")].toString(), QStringLiteral("ended with its run"));
        QCOMPARE(ended[QLatin1String("run")].toInt(), 1);
        QCOMPARE(ended[QLatin1String("end")].toString(),
                 RowTime().take("12/18/2026,09:01", false).iso());
    }
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.activeAlarms(), 0, kArrivalMs);
    // A subscriber that comes later is told the truth.
    MqttSubscriber late(mqtt.broker.port(), QStringLiteral("tc8018/ends/alarms"));
    QVERIFY2(late.start(&mqtt.error), qPrintable(mqtt.error));
    QTRY_VERIFY_WITH_TIMEOUT(!late.payloadsOn(QStringLiteral("/alarms")).isEmpty(), kArrivalMs);
    // The empty set has to be sent as "[]" and retained. If nothing were sent, the broker would go
    // on giving newcomers the three alarms.
    QCOMPARE(late.payloadsOn(QStringLiteral("/alarms")).last(), QByteArray("[]"));
}

// The exit codes tell the causes apart: 2 for wrong arguments or settings, 3 for the data file, 4
// for a broker that refuses the login and 5 for a connection that cannot be made. The words in
// capitals stand for files that the test writes, MISSING being the one it leaves out.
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
    QTest::newRow("connection refused under TLS, told as without it")
        << "none" << QStringList{QStringLiteral("--tls")} << 5
        << ": Connection refused. Check the address and that it runs";
    QTest::newRow("bad password") << "login"
                                  << QStringList{QStringLiteral("--user"), QStringLiteral("plant"),
                                                 QStringLiteral("--password-file"),
                                                 QStringLiteral("WRONG")}
                                  << 4 << "refused the connection";
    // Arguments can be seen by other users in the list of processes, so a password there is
    // refused. The test also checks that the error line does not repeat it.
    QTest::newRow("no password on the command line")
        << "open" << QStringList{QStringLiteral("--password"), QStringLiteral("secret")} << 2
        << "not taken on the command line";
    QTest::newRow("a misspelt setting")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("SETTINGS")} << 2
        << "SETTINGS, line 2, \"hots\": not a setting; the settings are host, port";
    QTest::newRow("a setting given twice")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("TWICE")} << 2
        << "TWICE, line 3, \"host\": given again (first on line 1); keep one";
    QTest::newRow("a comment after a value")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("COMMENT")} << 2
        << "COMMENT, line 1, \"host\": a # comment after the value";
    QTest::newRow("a flag neither yes nor no")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("FLAG")} << 2
        << "FLAG, line 1, \"wait\": \"true\" is neither yes nor no";
    QTest::newRow("a wildcard in the id")
        << "open" << QStringList{QStringLiteral("--id"), QStringLiteral("a/#")} << 2
        << "must be topic levels";
    QTest::newRow("limits that contradict each other")
        << "open" << QStringList{QStringLiteral("--limits"), QStringLiteral("LIMITS")} << 2
        << "Vin0: warningLow 900 must be below warningHigh 800";
    // The fault is in the limits file, but the message names the line of the settings file that
    // points to it.
    QTest::newRow("limits named in the settings file")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("LIMITED")} << 2
        << "LIMITED, line 1, \"limits\": the limits file";
    QTest::newRow("a value of the settings file")
        << "open" << QStringList{QStringLiteral("--settings"), QStringLiteral("ZONE")} << 2
        << "ZONE, line 2, \"timezone\": the time zone \"Mars/Base\" is not a zone";
    QTest::newRow("no InfluxDB token on the command line")
        << "open" << QStringList{QStringLiteral("--influx-token=secret")} << 2
        << "not taken on the command line";
    QTest::newRow("no password in the InfluxDB URL")
        << "open"
        << QStringList{QStringLiteral("--influx-url"),
                       QStringLiteral("http://127.0.0.1:8086/write?db=plant&u=op&p=secret")}
        << 2 << "holds a user or password";
    QTest::newRow("an InfluxDB URL that is no write endpoint")
        << "open" << QStringList{QStringLiteral("--influx-url"), QStringLiteral("http://127.0.0.1:8086/query?db=plant")}
        << 2 << "is not a write endpoint";
    // The broker is running here, so the exit code of 5 can only come from the InfluxDB address.
    QTest::newRow("InfluxDB unreachable")
        << "open" << QStringList{QStringLiteral("--influx-url"), QStringLiteral("http://127.0.0.1:1/write?db=plant")}
        << 5 << "cannot connect to InfluxDB at http://127.0.0.1:1/write?db=plant";
    // The string is split after the control character because a hex escape takes all hex digits
    // that follow, and the 1 would become part of it. The message shows the character as the
    // replacement character.
    QTest::newRow("a control character in the id")
        << "open" << QStringList{QStringLiteral("--id"), QStringLiteral("oven\x01" "1")} << 2
        << "the id \"oven\uFFFD1\" must be topic levels without +, #, a leading $";
    QTest::newRow("a prefix in the broker's own $ topics")
        << "open" << QStringList{QStringLiteral("--prefix"), QStringLiteral("$SYS/plant")} << 2
        << "must be topic levels";
    QTest::newRow("an unknown time zone")
        << "open" << QStringList{QStringLiteral("--timezone"), QStringLiteral("Europe/Atlantis")}
        << 2 << "the time zone \"Europe/Atlantis\" is not a zone";
    // TZ= in the arguments sets the variable instead.
    QTest::newRow("a misspelt zone in TZ")
        << "open" << QStringList{QStringLiteral("TZ=Europe/Berln")} << 2
        << "the time zone \"Europe/Berln\" of TZ is not a zone of the time zone database; set TZ";
    // This is a POSIX rule and not a name from the zone database, yet the system understands it.
    // Getting as far as the refused connection, code 5, shows that it was accepted.
    QTest::newRow("a rule of the system's own in TZ is taken")
        << "none" << QStringList{QStringLiteral("TZ=CET-1CEST,M3.5.0,M10.5.0/3")} << 5
        << "cannot connect to the broker";
    // The option wins over the variable, so the misspelt TZ is not even complained about.
    QTest::newRow("--timezone instead of a misspelt TZ")
        << "none"
        << QStringList{QStringLiteral("TZ=Europe/Berln"), QStringLiteral("--timezone"),
                       QStringLiteral("UTC")}
        << 5 << "cannot connect to the broker";
}

void TestPublish::versionIsShown()
{
    QProcess program;
    // No file and no broker are given: the version has to come before any other check of the
    // arguments.
    program.start(QStringLiteral(TC8018_PUBLISH), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(program.readAllStandardOutput().startsWith("tc8018-publish "), "no version line");
    QCOMPARE(program.readAllStandardError(), QByteArray());
}

void TestPublish::stateFolder_data()
{
    QTest::addColumn<QString>("service"); // STATE_DIRECTORY, "" for none
    QTest::addColumn<QString>("user");    // XDG_STATE_HOME, "" for none
    QTest::addColumn<QString>("folder");
    // A service's folder is used as it is, while the user's gets a "tc8018" folder inside it. With
    // both set, the service's wins.
    QTest::newRow("a service's own") << "/var/lib/tc8018-publish" << "/home/op/.state"
                                     << "/var/lib/tc8018-publish";
    // systemd separates several state folders with colons; the first is taken.
    QTest::newRow("the first of a service's folders") << "/var/lib/a:/var/lib/b" << ""
                                                      << "/var/lib/a";
    QTest::newRow("the user's") << "" << "/home/op/.state" << "/home/op/.state/tc8018";
    // Relative paths in both variables are passed over, and the folder in the home directory is
    // used.
    QTest::newRow("a relative folder is no folder") << "state" << "also-relative"
                                                    << QDir::homePath() + "/.local/state/tc8018";
}

void TestPublish::stateFolder()
{
    QFETCH(QString, service);
    QFETCH(QString, user);
    QFETCH(QString, folder);
    const QByteArray oldService = qgetenv("STATE_DIRECTORY");
    const QByteArray oldUser = qgetenv("XDG_STATE_HOME");
    // The variables belong to the whole test program, and later tests depend on them. The guard
    // puts them back also when a check below fails and returns early.
    const auto restore = qScopeGuard([&] {
        qputenv("STATE_DIRECTORY", oldService);
        qputenv("XDG_STATE_HOME", oldUser);
    });
    qputenv("STATE_DIRECTORY", service.toUtf8());
    qputenv("XDG_STATE_HOME", user.toUtf8());
    // The path is worked out from the variables at the moment of this call, so they have to be set
    // first.
    const QString path = PublishState::pathFor(QStringLiteral("/d/8018.txt"),
                                               QStringLiteral("localhost:1883"),
                                               QStringLiteral("tc8018/oven-1"));
    QCOMPARE(QFileInfo(path).absolutePath(), folder);
    QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("publish-")), qPrintable(path));
}

void TestPublish::failuresGetOneLineAndTheirExitCode()
{
    QFETCH(QString, broker);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    // Only the "login" rows get a user, so the other brokers take anonymous clients. The password
    // differs from the one written to the file WRONG.
    MqttBroker mqtt(broker == QLatin1String("login") ? QStringLiteral("plant") : QString(),
                    QStringLiteral("right one"));
    QString error;
    // Without a broker the port is still passed to the publisher, but nobody listens there, which
    // gives the refused connection.
    if (broker != QLatin1String("none"))
        QVERIFY2(mqtt.start(&error), qPrintable(error));
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("8018.txt"));
    // A start line is enough: the file can be read, and no row has to be sent before the failure.
    writeAll(data, "Start,t\r\n");
    writeAll(folder.filePath(QStringLiteral("WRONG")), "wrong one\n");
    writeAll(folder.filePath(QStringLiteral("SETTINGS")), "# the plant's broker\nhots = plant\n");
    writeAll(folder.filePath(QStringLiteral("LIMITS")), "[Vin0]\nwarningLow=900\nwarningHigh=800\n");
    writeAll(folder.filePath(QStringLiteral("LIMITED")),
             "limits = " + folder.filePath(QStringLiteral("LIMITS")).toUtf8() + '\n');
    writeAll(folder.filePath(QStringLiteral("TWICE")), "host = plant\nport = 1883\nhost = other\n");
    writeAll(folder.filePath(QStringLiteral("COMMENT")), "host = plant # the plant's broker\n");
    writeAll(folder.filePath(QStringLiteral("FLAG")), "wait = true\n");
    writeAll(folder.filePath(QStringLiteral("ZONE")), "host = localhost\ntimezone = Mars/Base\n");
    QStringList all{QStringLiteral("--port"), mqtt.portText(), QStringLiteral("--id"),
                    QStringLiteral("fail")};
    // The files of the table, named in capitals, are the test's own.
    const QStringList files{"MISSING", "WRONG",  "SETTINGS", "TWICE", "COMMENT",
                            "FLAG",    "LIMITS", "LIMITED",  "ZONE"};
    PublishProcess publisher(m_state.path());
    // Three kinds of argument: "TZ=" goes into the environment, a word from the list of files
    // becomes a path in the test's folder, and the rest is passed on unchanged.
    for (const QString &argument : arguments)
        if (argument.startsWith(QLatin1String("TZ=")))
            publisher.setVariable(QStringLiteral("TZ"), argument.mid(3));
        else
            all << (files.contains(argument) ? folder.filePath(argument) : argument);
    // The data file comes last. In the row for the missing file its path has already taken this
    // place.
    if (!arguments.contains(QStringLiteral("MISSING")))
        all << data;
    publisher.start(all);
    QVERIFY(publisher.finished());
    QCOMPARE(publisher.exitCode(), exitCode);
    const QStringList lines = publisher.errorLines();
    // Exactly one line, so that a failure can be read at a glance in a service's log.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(told), qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(QStringLiteral("secret")));
}

void TestPublish::stateKeptWholeOnAFullDisk()
{
    // The checks need a disk that is really full, and a small file system in memory is the way to
    // have one without touching the machine's own.
    if (::geteuid() != 0)
        QSKIP("a full disk for the state needs a tmpfs mounted, which needs root; run the suite "
              "as root (as CI does) to check it");
    QTemporaryDir disk;
    if (::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs on %1: %2 (a container without "
                                        "CAP_SYS_ADMIN)")
                             .arg(disk.path(), QString::fromLocal8Bit(std::strerror(errno)))));
    // Declared after the folder, so it runs before the folder is removed. MNT_DETACH takes the
    // mount away even if something still has a file open on it.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH); });

    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    writeAll(path, runWith("12/18/2026,09:01,+0025.1,,,,,,,\r\n12/18/2026,09:02,+0025.2,,,,,,,\r\n"));
    // Only the state is on the small disk. The data file lies elsewhere and can go on growing.
    PublishProcess publisher(disk.path());
    const QStringList arguments{QStringLiteral("--port"), mqtt.broker.portText(),
                                QStringLiteral("--id"), QStringLiteral("full"), path};
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 2, kArrivalMs);
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
    QCOMPARE(publisher.exitCode(), 0);
    const QDir states(disk.filePath(QStringLiteral("tc8018")));
    const QStringList names = states.entryList(QDir::Files);
    QCOMPARE(names.size(), 1);
    const QString statePath = states.filePath(names.first());
    // The good state, kept to compare with byte for byte after the failed saves.
    const QByteArray saved = readAll(statePath);
    QVERIFY(saved.contains("\"offset\":" + QByteArray::number(QFileInfo(path).size())));

    // The disk fills up; rows keep coming.
    {
        QFile filler(disk.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Writes until the disk refuses. The flush matters: QFile keeps small writes in a buffer,
        // so the write alone could succeed with no room left.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    writeAll(path, readAll(path) + "12/18/2026,09:03,+0025.3,,,,,,,\r\n12/18/2026,09:04,+0025.4,,,,,,,\r\n");
    publisher.start(arguments);
    // The rows are published all the same; a state that cannot be saved does not hold them back.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 4, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("cannot save how far the broker has the rows in ")
                                                        + statePath),
                              1, kArrivalMs);
    // A hang-up saves and ends it as a stop does: the save fails again, told no more.
    publisher.signal(SIGHUP);
    QVERIFY(publisher.finished());
    QCOMPARE(publisher.exitCode(), 0);
    // The failed saves left the old state untouched, because a new state is written under another
    // name and takes the old one's place only when complete.
    QCOMPARE(readAll(statePath), saved);
    const QStringList lines = publisher.errorLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("No space left on device")), qPrintable(lines.first()));

    // With room again, it goes on from the old state: the two rows after it come again.
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    publisher.start(arguments);
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 6, kArrivalMs);
    const QList<qint64> rows = rowOffsetsOf(readAll(path));
    // The old state ends after two rows, so the third and fourth are sent a second time. Repeating
    // them is the price of not losing any: 2, then 2, then the same 2 again make 6.
    QCOMPARE(offsetsOf(mqtt.rows()), rows + rows.mid(2));
    QCOMPARE(publisher.errorLines(), QStringList());
}

void TestPublish::topicsRefusedByTheBrokerAreToldOnceAndBackedOff_data()
{
    QTest::addColumn<QByteArray>("queueLimit");
    QTest::addColumn<QString>("told");
    // mosquitto answers a message its access control refuses with a reason code and, with
    // no limit on its queues, then drops the connection as well.
    const QString told = QStringLiteral(
        "does not take the messages on tc8018/acl/status: Not authorized (code 135). Its "
        "access control most likely refuses this publisher the topics tc8018/acl/row and "
        "tc8018/acl/status");
    // Both rows expect the same text: the publisher's message must not depend on whether the
    // broker drops the connection after its refusal.
    QTest::newRow("the connection kept") << QByteArray("max_queued_messages 1000") << told;
    QTest::newRow("the connection dropped after the refusal")
        << QByteArray("max_queued_messages 0") << told;
}

void TestPublish::topicsRefusedByTheBrokerAreToldOnceAndBackedOff()
{
    QFETCH(QByteArray, queueLimit);
    QFETCH(QString, told);
    BrokerAndSubscriber mqtt;
    mqtt.broker.configure(queueLimit);
    // Anonymous clients, the publisher among them, may only read (and the subscriber's
    // probe go through).
    mqtt.broker.useAcl("topic read #\ntopic readwrite test/probe\n");
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    writeAll(path, runWith("12/18/2026,09:01,+0025.1,,,,,,,\r\n12/18/2026,09:02,+0025.2,,,,,,,\r\n"));
    PublishProcess publisher(m_state.path());
    QElapsedTimer since;
    since.start();
    publisher.start({QStringLiteral("--port"), mqtt.broker.portText(), QStringLiteral("--id"),
                     QStringLiteral("acl"), path});
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(told), 1, kArrivalMs);
    // Tried again after 1, 2 and 4 s: not once a second.
    const auto attempts = [&] { return int(mqtt.broker.log().count("as tc8018-publish-acl-")); };
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 4, 60000);
    // Four attempts have pauses of 1, 2 and 4 seconds between them, 7 in all; 6 leaves a second
    // for inexact timing. Attempts once a second would be there after 3.
    QVERIFY2(since.elapsed() >= 6000, qPrintable(QStringLiteral("4 attempts in %1 ms").arg(since.elapsed())));
    QCOMPARE(mqtt.rows().size(), 0);
    // Several refusals have happened by now, and still there is a single line.
    QVERIFY2(publisher.errorLines().size() == 1, qPrintable(publisher.errorLines().join(QLatin1Char('\n'))));

    mqtt.broker.useAcl("topic readwrite #\n");
    // The running broker reads its rules again, so the publisher must recover by itself, without a
    // restart. The longer limit allows for the pause it may be in the middle of.
    mqtt.broker.reload();
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 2, 90000);
    QCOMPARE(offsetsOf(mqtt.rows()), rowOffsetsOf(readAll(path)));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("s of trying; publishing the rows that waited")), 1,
                              kArrivalMs);
    QCOMPARE(publisher.errorLines().size(), 1);
}

// Rows added as the logger adds them, to the file's end: a file written anew is another
// file to the publisher.
void appendTo(const QString &path, const QByteArray &rows)
{
    // Opened for appending, so the bytes before stay as they are. A failed check here ends only
    // this function, but the test is still marked as failed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(rows), rows.size());
}

// The file offsets of line protocol rows (one line per channel in use, each with its
// row's offset), once for each row.
QList<qint64> influxOffsetsOf(const QList<QByteArray> &payloads)
{
    // One payload holds a line for each channel in use, all with the same offset. Only the first
    // match is taken, so each payload gives one number and the list can be compared with
    // rowOffsetsOf().
    QList<qint64> offsets;
    static const QRegularExpression offset(QStringLiteral("file_offset=(\\d+)i"));
    for (const QByteArray &payload : payloads)
        if (const QRegularExpressionMatch match = offset.match(QString::fromLatin1(payload));
            match.hasMatch())
            offsets << match.captured(1).toLongLong();
    return offsets;
}

void TestPublish::twoFormatsOfOneIdKeepTheirConnections()
{
    // JSON for the dashboards and line protocol for the historian, of one logger, through
    // one broker: each keeps its connection and delivers every row once.
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    QByteArray rows;
    // Forty rows from 08:00 to 08:39, with the last digit of the reading running from 0 to 9.
    for (int minute = 0; minute < 40; ++minute)
        rows += QStringLiteral("12/19/2026,08:%1,+0025.%2,,,,,,,\r\n")
                    .arg(minute, 2, 10, QLatin1Char('0'))
                    .arg(minute % 10)
                    .toLatin1();
    writeAll(path, runWith(rows));
    // Both processes share the state folder, the id, the broker and the file. Only the format
    // differs, and it has to be enough to keep their states and client ids apart.
    PublishProcess json(m_state.path());
    PublishProcess influx(m_state.path());
    const QStringList common{QStringLiteral("--port"), mqtt.broker.portText(),
                             QStringLiteral("--id"), QStringLiteral("oven-1"), path};
    json.start(common);
    influx.start(QStringList{QStringLiteral("--format"), QStringLiteral("influx")} + common);
    const auto jsonRows = [&] {
        QList<QByteArray> payloads = mqtt.rows();
        // A JSON payload begins with a brace and a line protocol one with the name tc8018, so the
        // first character sorts them.
        payloads.removeIf([](const QByteArray &payload) { return !payload.startsWith('{'); });
        return payloads;
    };
    const auto influxRows = [&] {
        QList<QByteArray> payloads = mqtt.rows();
        payloads.removeIf([](const QByteArray &payload) { return payload.startsWith('{'); });
        return payloads;
    };
    QTRY_COMPARE_WITH_TIMEOUT(jsonRows().size(), 40, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(influxRows().size(), 40, kArrivalMs);
    // Rows appended later, and a few seconds in which a broker that closes one of two
    // connections of one client id would have done so more than once.
    appendTo(path, "12/19/2026,08:40,+0026.0,,,,,,,\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(jsonRows().size(), 41, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(influxRows().size(), 41, kArrivalMs);
    QTest::qWait(3000);
    QCOMPARE(offsetsOf(jsonRows()), rowOffsetsOf(readAll(path)));
    // Each format on its own delivers every row once and in order; counted together, a duplicate
    // in one could hide a gap in the other.
    QCOMPARE(influxOffsetsOf(influxRows()), rowOffsetsOf(readAll(path)));
    QCOMPARE(json.errorLines(), QStringList());
    QCOMPARE(influx.errorLines(), QStringList());
    // mosquitto writes this when it closes a connection because a second one came with the same
    // client id.
    QVERIFY2(!mqtt.broker.log().contains("already connected"), mqtt.broker.log().constData());
    // Each said where it starts: the file, the peer, the topics and the offset.
    const QStringList started = json.allLines().filter(QStringLiteral("<6>tc8018-publish: publishing"));
    QCOMPARE(started.size(), 1);
    QVERIFY2(started.first().contains(path) && started.first().contains(mqtt.broker.portText())
                 && started.first().contains(QStringLiteral("tc8018/oven-1/row"))
                 && started.first().contains(QStringLiteral("from byte 0")),
             qPrintable(started.first()));

    // Started again, each goes on from its own offset: nothing is sent twice.
    for (PublishProcess *publisher : {&json, &influx}) {
        // Both are stopped before the next row is written, so it can only be sent after the
        // restart.
        publisher->signal(SIGTERM);
        QVERIFY(publisher->finished());
        QCOMPARE(publisher->exitCode(), 0);
        QCOMPARE(publisher->allLines().filter(QStringLiteral("<6>tc8018-publish: stopped")).size(), 1);
    }
    appendTo(path, "12/19/2026,08:41,+0026.1,,,,,,,\r\n");
    // The same arguments as before, so each finds the state it saved. A shared state would make
    // one of them skip the row or send older ones again.
    json.start(common);
    influx.start(QStringList{QStringLiteral("--format"), QStringLiteral("influx")} + common);
    QTRY_COMPARE_WITH_TIMEOUT(jsonRows().size(), 42, kArrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(influxRows().size(), 42, kArrivalMs);
    QCOMPARE(offsetsOf(jsonRows()), rowOffsetsOf(readAll(path)));
    QCOMPARE(influxOffsetsOf(influxRows()), rowOffsetsOf(readAll(path)));
}

void TestPublish::aConnectionTakenOverIsToldWithItsCause()
{
    // Two publishers of the very same settings share one client id: the broker closes the
    // older connection, and the publisher says why.
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    writeAll(path, runWith("12/19/2026,08:00,+0025.0,,,,,,,\r\n"));
    const QStringList arguments{QStringLiteral("--port"), mqtt.broker.portText(),
                                QStringLiteral("--id"), QStringLiteral("twin"), path};
    PublishProcess first(m_state.path());
    first.start(arguments);
    // The first publisher must be connected before the second starts, or there would be no
    // connection to take over.
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 1, kArrivalMs);
    PublishProcess second(m_state.path());
    second.start(arguments);
    // The sum is used because it is open which of the two reports it: the one pushed out connects
    // again and may push out the other in turn.
    QTRY_VERIFY_WITH_TIMEOUT(first.linesContaining(QStringLiteral("session taken over"))
                                     + second.linesContaining(QStringLiteral("session taken over"))
                                 > 0,
                             kArrivalMs);
    const QStringList told = (first.allLines() + second.allLines()).filter(QStringLiteral("session taken over"));
    QVERIFY2(told.first().contains(QStringLiteral("tc8018-publish-twin-"))
                 && told.first().contains(QStringLiteral("same id, prefix, format and file")),
             qPrintable(told.first()));
}

// The rows of one Type K channel from `from` on, a minute apart, with the minute's text.
QByteArray minuteRows(const QByteArray &day, int fromHour, int fromMinute, int count)
{
    QByteArray rows;
    for (int i = 0; i < count; ++i) {
        // Counted in minutes since midnight and turned back into hours and minutes: from 01:50,
        // the row with i = 15 is minute 125, or 02:05. Past midnight the hour starts again at 00
        // while the day stays as given.
        const int minute = fromHour * 60 + fromMinute + i;
        rows += day + ','
                + QStringLiteral("%1:%2,+0%3.%4,,,,,,,\r\n")
                      .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
                      .arg(minute % 60, 2, 10, QLatin1Char('0'))
                      .arg(100 + i % 900)
                      .arg(i % 10)
                      .toLatin1();
    }
    return rows;
}

// The file offsets InfluxDB holds, in the order of their times.
QList<qint64> storedOffsets(InfluxServer &influx, const QString &database = QStringLiteral("plant"))
{
    QList<qint64> offsets;
    // Each result is the time followed by the field, so the offset is at index 1. The order is
    // that of the times, which equals the file's order only if every row was given its right
    // instant.
    for (const QJsonValue &point :
         influx.query(database, QStringLiteral("SELECT file_offset FROM tc8018 ORDER BY time")))
        offsets << qint64(point.toArray()[1].toDouble());
    return offsets;
}

void TestPublish::influxDbGetsEveryRowOnceThroughKillsAndStops()
{
    if (!InfluxServer::installed())
        QSKIP("influxd is not installed (the influxdb package)");
    InfluxServer influx;
    QString error;
    QVERIFY2(influx.start(&error), qPrintable(error));
    // The autumn night: 02:00 to 02:59 twice, an hour apart in truth.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    // The first 70 rows run from 01:50 to 02:59 in summer time. The next 30 start again at 02:00,
    // now in winter time, so row 70, counted from 0, is the first of the second pass.
    writeAll(path, runWith(minuteRows("10/25/2026", 1, 50, 70) + minuteRows("10/25/2026", 2, 0, 30)));
    PublishProcess publisher(m_state.path());
    const QStringList arguments{QStringLiteral("--influx-url"), influx.writeUrl(QStringLiteral("plant")),
                                QStringLiteral("--id"), QStringLiteral("oven-1"),
                                QStringLiteral("--timezone"), QStringLiteral("Europe/Berlin"),
                                QStringLiteral("--wait"), path};
    publisher.start(arguments);
    // The file is read anew at each call, so the same check serves after every append. It fails on
    // a missing row, on a doubled one and on a wrong order.
    const auto everyRowOnce = [&] { return storedOffsets(influx) == rowOffsetsOf(readAll(path)); };
    QTRY_VERIFY_WITH_TIMEOUT(everyRowOnce(), kArrivalMs);
    // In time order the rows are in file order, none lost by an instant it shares: the
    // second pass of 02:xx is an hour after the first.
    const QJsonArray second = influx.query(
        QStringLiteral("plant"),
        QStringLiteral("SELECT file_offset FROM tc8018 WHERE time >= '2026-10-25T00:59:00Z' "
                       "AND time <= '2026-10-25T01:00:00Z'"));
    QCOMPARE(second.size(), 2);
    // 00:59 UTC is 02:59 in the first pass and 01:00 UTC is 02:00 in the second. These two minutes
    // hold two rows, and the later one has to be the first of the second pass.
    QCOMPARE(qint64(second[1].toArray()[1].toDouble()), rowOffsetsOf(readAll(path)).at(70));

    // InfluxDB stops: the rows written meanwhile wait, and come when it is back.
    influx.stop();
    appendTo(path, minuteRows("10/25/2026", 2, 30, 20));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("lost InfluxDB at")), 1,
                              kArrivalMs);
    QVERIFY2(influx.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(everyRowOnce(), kArrivalMs);
    QCOMPARE(publisher.linesContaining(QStringLiteral("s of trying")), 1);

    // Killed, and started again on more rows: each row is there once.
    publisher.signal(SIGKILL);
    QVERIFY(publisher.finished());
    appendTo(path, minuteRows("10/25/2026", 2, 50, 15));
    publisher.start(arguments);
    QTRY_VERIFY_WITH_TIMEOUT(everyRowOnce(), kArrivalMs);
    publisher.signal(SIGTERM);
    QVERIFY(publisher.finished());
    // A clean stop saves the state, so the saved offset must have reached the end of the file.
    QCOMPARE(publisher.exitCode(), 0);
    QVERIFY(acknowledgedUpTo(m_state.path(), QFileInfo(path).size()));
    QCOMPARE(publisher.errorLines(), QStringList());
}

void TestPublish::influxDbRefusalsAreToldAndWaitedOut_data()
{
    QTest::addColumn<QByteArray>("httpLine");   // of influxd's configuration
    QTest::addColumn<QString>("database");      // written to
    QTest::addColumn<QByteArray>("before");     // line protocol written before the publisher
    QTest::addColumn<QString>("told");          // in the refusal's line
    QTest::addColumn<QString>("mend");          // the statement that ends the refusal
    QTest::newRow("no such database") << QByteArray() << "absent" << QByteArray()
                                      << "(HTTP 404)" << "CREATE DATABASE absent";
    // The point written beforehand makes "value" a text field, and InfluxDB refuses numbers in a
    // field that holds text. Dropping the measurement removes the field along with its type.
    QTest::newRow("a field of another type")
        << QByteArray() << "plant" << QByteArray("tc8018 value=\"text\" 1797660000000000000")
        << "field type conflict" << "DROP MEASUREMENT tc8018";
    // Refused as too large, the batches get smaller until they fit: nothing to mend.
    QTest::newRow("batches too large") << QByteArray("max-body-size = 2000") << "plant"
                                       << QByteArray() << "(HTTP 413)" << QString();
}

void TestPublish::influxDbRefusalsAreToldAndWaitedOut()
{
    QFETCH(QByteArray, httpLine);
    QFETCH(QString, database);
    QFETCH(QByteArray, before);
    QFETCH(QString, told);
    QFETCH(QString, mend);
    if (!InfluxServer::installed())
        QSKIP("influxd is not installed (the influxdb package)");
    InfluxServer influx;
    if (!httpLine.isEmpty())
        influx.configureHttp(httpLine);
    QString error;
    QVERIFY2(influx.start(&error), qPrintable(error));
    int status = 0;
    if (!before.isEmpty()) {
        const QByteArray answer = influx.post(QStringLiteral("/write?db=plant"), before, &status);
        QVERIFY2(status == 204, answer.constData());
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    // 600 rows, from 08:00 to 17:59, far more than fit into a request of 2,000 bytes, so the size
    // limit is met.
    writeAll(path, runWith(minuteRows("12/19/2026", 8, 0, 600)));
    QTemporaryDir state; // of this case alone, whose offsets it looks at
    PublishProcess publisher(state.path());
    publisher.start({QStringLiteral("--influx-url"), influx.writeUrl(database),
                     QStringLiteral("--id"), QStringLiteral("refused"), path});
    QTRY_COMPARE_WITH_TIMEOUT(publisher.linesContaining(QStringLiteral("refused a batch")), 1,
                              kArrivalMs);
    const QString line = publisher.allLines().filter(QStringLiteral("refused a batch")).first();
    // The line has to carry the cause given by InfluxDB and be marked as a warning, priority 4:
    // the publisher goes on and tries again.
    QVERIFY2(line.contains(told) && line.startsWith(QLatin1String("<4>")), qPrintable(line));
    if (!mend.isEmpty()) {
        // Refused, nothing counts as written: no offset is kept past the run's start.
        QTest::qWait(1500);
        // An offset saved here would make the publisher skip the refused rows for good once it is
        // started again.
        QVERIFY(!acknowledgedUpTo(state.path(), QFileInfo(path).size()));
        influx.query(database, mend);
        if (mend.startsWith(QLatin1String("DROP")))
            QCOMPARE(storedOffsets(influx, database), QList<qint64>());
    }
    // After the mending every row arrives without a restart. In the case of the large batches
    // nothing is mended, and smaller requests alone have to bring all rows in.
    QTRY_COMPARE_WITH_TIMEOUT(storedOffsets(influx, database), rowOffsetsOf(readAll(path)),
                              kArrivalMs);
    QCOMPARE(publisher.linesContaining(QStringLiteral("refused a batch")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(acknowledgedUpTo(state.path(), QFileInfo(path).size()), kArrivalMs);
}

void TestPublish::checkShowsWhatItUsesAndTriesThePeerOnce()
{
    BrokerAndSubscriber mqtt;
    QVERIFY2(mqtt.start(), qPrintable(mqtt.error));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("8018.txt"));
    writeAll(path, runWith("12/19/2026,08:00,+0025.0,,,,,,,\r\n"));
    const QString settings = folder.filePath(QStringLiteral("publish.conf"));
    writeAll(settings, "port = " + mqtt.broker.portText().toUtf8() + "\nid = furnace-2\nfile = "
                           + path.toUtf8() + '\n');
    QTemporaryDir state; // of this test alone, whose offsets it looks at
    PublishProcess running(state.path());
    running.start({QStringLiteral("--settings"), settings});
    QTRY_COMPARE_WITH_TIMEOUT(mqtt.rows().size(), 1, kArrivalMs);
    // The first publisher has to have saved its offset before the check starts, because the check
    // is expected to show it.
    QTRY_VERIFY_WITH_TIMEOUT(acknowledgedUpTo(state.path(), QFileInfo(path).size()), kArrivalMs);

    // The publisher that runs with these settings keeps its connection and its status.
    PublishProcess check(state.path());
    // The same settings and state folder as the running publisher, so a check that connected under
    // the same client id would push it off the broker.
    check.start({QStringLiteral("--settings"), settings, QStringLiteral("--check")});
    QVERIFY(check.finished());
    QCOMPARE(check.exitCode(), 0);
    // What the check found goes to standard output, which PublishProcess does not collect, so it
    // is read from the process directly.
    const QString shown = QString::fromUtf8(check.m_process.readAllStandardOutput());
    for (const QString &expected :
         {QStringLiteral("file: ") + path, QStringLiteral("broker: localhost:") + mqtt.broker.portText(),
          QStringLiteral("client id: tc8018-publish-furnace-2-"),
          QStringLiteral("topics: tc8018/furnace-2/row, tc8018/furnace-2/status"),
          QStringLiteral("state: ") + state.path() + QStringLiteral("/tc8018/publish-"),
          QStringLiteral("up to byte"), QStringLiteral("takes the connection")})
        QVERIFY2(shown.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + shown));
    // Time for a taken over connection to show in the log and the status of the running publisher;
    // looking at once could miss it.
    QTest::qWait(1500);
    QCOMPARE(running.errorLines(), QStringList());
    QCOMPARE(mqtt.lastState(), QStringLiteral("online"));

    // Without a broker it says so, and exits as the publisher would.
    mqtt.broker.stop();
    check.start({QStringLiteral("--settings"), settings, QStringLiteral("--check")});
    QVERIFY(check.finished());
    // The same exit code as for a publisher started without --wait, so a script can act on the
    // result of a check before it starts the service.
    QCOMPARE(check.exitCode(), 5);
    QCOMPARE(check.linesContaining(QStringLiteral("cannot connect to the broker at localhost:")), 1);
}

// A QCoreApplication without a display is enough: the tests need the event loop for processes and
// connections, but no windows.
QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
