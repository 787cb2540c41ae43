// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "LoggerRig.h"
#include "module/ModuleCommands.h"
#include "sim/ModuleSimulator.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using Colour = WindowOperations::ButtonColour;
using ModuleCommands::configurationCommand;
using ModuleCommands::readCommand;

namespace {

// Both constants leave out the CR LF. Tests comparing with dataLines() use them as they are, while
// oneScanSendsReadsShowsAndLogs, which compares whole files, adds the line ends itself.
const QByteArray kHeader = "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7";
// The two leading commas stand for the empty date and time columns, so the text for channel c is
// at split index c + 2, in this line and in the data rows alike. Tests also rely on this line
// holding the first ",," of a block, since the header has none.
const QByteArray kAllNotUsed =
    ",,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used";

// A clock that moves on by a millisecond every time it is read.
class SteppingClock final : public TimeSource {
public:
    // Only a reference to the timers is kept, so the VirtualTime must outlive this clock and
    // whatever arms timers through it.
    SteppingClock(VirtualTime &timers, QDateTime start)
        : m_timers(timers)
        , m_start(std::move(start))
    {}
    // Timers come from the wrapped VirtualTime, so a run on this clock moves only when that object
    // is advanced; reading the time fires nothing.
    std::unique_ptr<OneShotTimer> createTimer() override { return m_timers.createTimer(); }
    // The first call returns the start itself and each later call one millisecond more, so two
    // readings taken for one row would differ. That makes a second reading visible at a minute,
    // day or year boundary.
    QDateTime localNow() const override { return m_start.addMSecs(m_reads++); }

private:
    VirtualTime &m_timers;
    QDateTime m_start;
    // Mutable because localNow() is const yet has to count its own calls.
    mutable int m_reads = 0;
};

} // namespace

// Drives whole runs of the logger against a simulated port in virtual time. A test sets the
// window's choices, clicks to start, advances the time or waits for a number of rows, clicks again
// to stop, and then compares the bytes sent, the window, the messages and both log files. The
// expected times rest on one channel step: the configuration command at 10 ms, the read command at
// 1010 ms, and the reply collected before the next channel's step begins. A change to that
// sequence shifts the moments at which most fault tests strike.
class TestScan : public QObject {
    Q_OBJECT
private slots:
    void startUp();
    void oneScanSendsReadsShowsAndLogs();
    void allChannelsNotUsed();
    void rates_data();
    void rates();
    void unknownTextsKeepThePreviousChoice();
    void startStopStartUsesTheNewChoices();
    void stopInTheMiddleOfAStep_data();
    void stopInTheMiddleOfAStep();
    void readingsComeFromWhateverIsWaiting();
    void timestampAtMidnightIsFromOneClockReading();
    void aDayOfScans();

    void portThatCannotOpenLeavesCompleteBlocks();
    void portLostDuringARunIsReportedOnce();
    void reopenFailuresAreToldOncePerReason_data();
    void reopenFailuresAreToldOncePerReason();
    void readingsAfterALateOpenAreOfTheirOwnRange_data();
    void readingsAfterALateOpenAreOfTheirOwnRange();
    void logFileFailingDuringARun();
    void noLogFileTakesTheStartBlock();
};

// Checks the state before the first click: no timer armed, no port opened and neither log file
// created, although the window already shows both paths.
void TestScan::startUp()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    const LoggerState &state = rig.logger.state();
    QCOMPARE(state.RunState, LoggerState::Run::Off);
    QCOMPARE(state.BaudCode, QStringLiteral("06"));
    for (int c = 0; c < kChannelCount; ++c) {
        QVERIFY(state.TypeCode[c].isEmpty());
        QVERIFY(state.Reading[c].isEmpty());
    }
    QCOMPARE(rig.time.armedCount(), 0);
    // This 1 ms interval is what a first run waits after a scan when its rate text is in no table,
    // as rates() and unknownTextsKeepThePreviousChoice() show.
    QCOMPARE(rig.logger.timers().TimerUser().interval().count(), 1);
    QCOMPARE(rig.port.opens, 0);
    QCOMPARE(rig.port.lineSettings, QStringLiteral("9600,n,8,1"));
    QCOMPARE(rig.port.portNumber(), 1);
    QVERIFY(!QFileInfo::exists(rig.dataPath()));
    QVERIFY(!QFileInfo::exists(rig.backupPath()));

    QCOMPARE(rig.window.dataFileCaption, QDir::toNativeSeparators(rig.dataPath()));
    QCOMPARE(rig.window.backupFileCaption, QDir::toNativeSeparators(rig.backupPath()));
    QCOMPARE(rig.window.name, QStringLiteral("test"));
    QVERIFY(rig.window.nameEditable);
    QCOMPARE(rig.window.buttonCaption, QStringLiteral("Start"));
    QCOMPARE(rig.window.buttonColour, Colour::Green);
    QVERIFY(rig.window.portFrameEnabled && rig.window.portButtonsEnabled);
    QCOMPARE(rig.window.portChosen, 1);
}

// Follows one scan from Start to the logged row and into the next scan. Two channels in use among
// six unused ones show that each channel gets both commands, while only the used ones reach the
// window and the files.
void TestScan::oneScanSendsReadsShowsAndLogs()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges[0] = "Type K";
    rig.window.ranges[3] = "Type J";
    rig.click();
    QCOMPARE(rig.window.status, QStringLiteral("Sampling Vin 0"));

    // One timer armed at every moment; the displays stay as they were until the scan ends.
    QStringList statusAtCollect;
    // Advancing one millisecond at a time checks the single armed timer at each moment, not just
    // at the end. Two timers armed together would let steps overlap, and none would stall the run.
    while (rig.time.now() < kTenSecondPeriodMs) {
        QCOMPARE(rig.time.armedCount(), 1);
        QCOMPARE(rig.window.readingWrites, 0);
        rig.time.advance(1);
    }
    QCOMPARE(rig.window.readingWrites, kChannelCount);

    // Each channel contributes two commands at fixed offsets within its step. Channel 3, for
    // example, is configured at 10 + 3 steps and read at 1010 + 3 steps. Unused channels are sent
    // code "05" and are read as well, so the timing of a scan does not depend on how many channels
    // are in use.
    std::vector<SimulatedSerialPort::Sent> expected;
    const QString codes[kChannelCount] = {"0F", "05", "05", "0E", "05", "05", "05", "05"};
    for (int c = 0; c < kChannelCount; ++c) {
        expected.push_back({10 + c * kChannelStepMs, configurationCommand(codes[c], "06")});
        expected.push_back({1010 + c * kChannelStepMs, readCommand(c)});
    }
    QCOMPARE(rig.port.sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(rig.port.sent[i].at, expected[i].at);
        QCOMPARE(rig.port.sent[i].bytes, expected[i].bytes);
    }
    // The status names the channel being waited for: "Sampling Vin 0" is set by the click, and
    // each later text once the previous channel is done. That makes nine texts for eight channels,
    // the last one for the delay.
    QCOMPARE(rig.window.statusHistory,
             (QStringList{"Sampling Vin 0", "Sampling Vin 1", "Sampling Vin 2", "Sampling Vin 3",
                          "Sampling Vin 4", "Sampling Vin 5", "Sampling Vin 6", "Sampling Vin 7",
                          "Time Delay"}));

    // The last argument counts the readings already taken of that channel. Both channels are read
    // for the first time here, so it is 0 for each, although channel 3 comes later in the scan.
    const QByteArray k0 = ModuleSimulator::valueFor("0F", 0, 0);
    const QByteArray j3 = ModuleSimulator::valueFor("0E", 3, 0);
    QCOMPARE(rig.window.readings[0], QString::fromLatin1(k0));
    QCOMPARE(rig.window.readings[3], QString::fromLatin1(j3));
    QVERIFY(rig.window.readings[1].isEmpty());
    QVERIFY(!rig.logger.state().Reading[1].isEmpty()); // read, but not shown

    const QByteArray expectedFile =
        "Start,test\r\n" + kHeader
        + "\r\n,,Type K,Not Used,Not Used,Type J,Not Used,Not Used,Not Used,Not Used\r\n"
        + "12/18/2026,09:00," + k0 + ",,," + j3 + ",,,,\r\n";
    // The row is complete at the moment the delay ends, not when the last channel is read. Unused
    // channels leave empty fields, which keeps eight reading columns in each row.
    QCOMPARE(rig.data(), expectedFile);
    QCOMPARE(rig.backup(), expectedFile);

    // 10 ms after the row the next scan begins with channel 0; the status still reads
    // "Time Delay" until channel 0's reply is in.
    rig.time.advance(10);
    QCOMPARE(rig.port.sent.back().at, kTenSecondPeriodMs + 10);
    QCOMPARE(rig.port.sent.back().bytes, configurationCommand("0F", "06"));
    QCOMPARE(rig.window.status, QStringLiteral("Time Delay"));
    rig.time.advance(kChannelStepMs);
    QCOMPARE(rig.window.status, QStringLiteral("Sampling Vin 1"));
}

// With no channel in use the module is still driven in full: two scans of eight channels with two
// commands each give 32 sends, yet the rows hold only a date, a time and empty fields.
void TestScan::allChannelsNotUsed()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.click();
    QVERIFY(rig.runUntilRows(2));
    QCOMPARE(rig.port.sent.size(), size_t(2 * 16));
    for (int c = 0; c < kChannelCount; ++c) {
        // Sends alternate between configuration and reading, so channel c of the first scan is at
        // 2c and 2c + 1. Other tests index the list in the same way.
        QCOMPARE(rig.port.sent[2 * c].bytes, configurationCommand("05", "06"));
        QCOMPARE(rig.port.sent[2 * c + 1].bytes, readCommand(c));
        QVERIFY(rig.window.readings[c].isEmpty());
    }
    const QList<QByteArray> lines = rig.dataLines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[2], kAllNotUsed);
    QCOMPARE(lines[3], QByteArray("12/18/2026,09:00,,,,,,,,"));
    QCOMPARE(lines[4], QByteArray("12/18/2026,09:00,,,,,,,,"));
}

// The listed delays are the nominal rate less 8500 ms, for example 30000 - 8500 = 21500, except
// for 1 minute, which is 8200 ms short. The last two texts match no rate; the match is
// case-sensitive, so "1 Hour" is treated like a typed text and leaves the first run with 1 ms.
void TestScan::rates_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<qint64>("delay");
    QTest::newRow("10 second") << "10 second" << qint64(1500);
    QTest::newRow("30 second") << "30 second" << qint64(21500);
    QTest::newRow("1 minute") << "1 minute" << qint64(51800);
    QTest::newRow("5 minute") << "5 minute" << qint64(291500);
    QTest::newRow("10 minute") << "10 minute" << qint64(591500);
    QTest::newRow("30 minute") << "30 minute" << qint64(1791500);
    QTest::newRow("1 hour") << "1 hour" << qint64(3591500);
    QTest::newRow("typed, first run") << "15 second" << qint64(1);
    QTest::newRow("wrong case") << "1 Hour" << qint64(1);
}

void TestScan::rates()
{
    QFETCH(QString, rate);
    QFETCH(qint64, delay);
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.window.rate = rate;
    rig.click();
    // The bound leaves room for three periods, so a run that is too slow reaches the exact
    // comparison below and shows its time instead of merely failing to produce its rows.
    QVERIFY(rig.runUntilRows(2, 3 * (kScanMs + delay)));
    // A row one scan plus the delay after Start, and again after each further scan.
    QCOMPARE(rig.time.now(), 2 * (kScanMs + delay));
}

// A range or rate text that is in no table does not stop a run; the code and the delay chosen
// before it stay in force. The test looks at both cases: a first run with nothing chosen yet, and
// a later run that follows valid choices.
void TestScan::unknownTextsKeepThePreviousChoice()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    // The typed text itself is still logged in the range line, and the channel counts as used
    // because its text is not "Not Used".
    rig.window.ranges[2] = "Type Q"; // typed, in no table
    rig.window.rate = "fast";
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    // First run: no code yet, so the command is two characters short; no delay either.
    QCOMPARE(rig.port.sent[4].bytes, QByteArray("%01010600\r"));
    QCOMPARE(rig.time.now(), kScanMs + 1);
    QCOMPARE(rig.dataLines()[2],
             QByteArray(",,Not Used,Not Used,Type Q,Not Used,Not Used,Not Used,Not Used,Not Used"));
    QVERIFY2(!rig.window.readings[2].isEmpty(), "a typed range is shown like any used channel");
    QCOMPARE(rig.dataLines()[3].split(',')[4], rig.window.readings[2].toLatin1());
    rig.click();

    rig.window.ranges[2] = "Type J";
    rig.window.rate = "1 minute";
    rig.click();
    // Starting and stopping at once is enough to take over "Type J" and "1 minute", because the
    // choices are read at Start. No row is logged by this short run.
    rig.click();
    rig.window.ranges[2] = "Type Q";
    rig.window.rate = "fast";
    const size_t before = rig.port.sent.size();
    const qint64 started = rig.time.now();
    rig.click();
    // The count covers the whole file, not the current run. The first run left one row and the
    // second none, so waiting for two rows means waiting for the third run's first row.
    QVERIFY(rig.runUntilRows(2));
    // Index 4 after the earlier sends is channel 2's configuration command again, now with code
    // "0E" kept from the short run.
    QCOMPARE(rig.port.sent[before + 4].bytes, configurationCommand("0E", "06"));
    QCOMPARE(rig.time.now() - started, kScanMs + 51800);
}

// Stops a run before its first row, changes the range, rate, name and port, and starts again. Both
// runs must stand in the files as complete blocks, the first with no data row.
void TestScan::startStopStartUsesTheNewChoices()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.click();
    // By 3000 ms channels 0 and 1 have been read, at 1010 and 2070 ms, and channel 2 has only been
    // configured. This is why the second run's value for channel 1 is expected with a count of 1,
    // not 0.
    rig.time.advance(3000);
    rig.click();

    // Stopped: everything back to its stopped state, nothing armed, the port closed.
    QVERIFY(!rig.running());
    QCOMPARE(rig.time.armedCount(), 0);
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(rig.window.buttonCaption, QStringLiteral("Start"));
    QCOMPARE(rig.window.buttonColour, Colour::Green);
    QVERIFY(rig.window.nameEnabled && rig.window.rateEnabled);
    QVERIFY(rig.window.portFrameEnabled && rig.window.portButtonsEnabled);
    for (int c = 0; c < kChannelCount; ++c) {
        QVERIFY(rig.window.rangeEnabled[c]);
        QVERIFY(rig.logger.state().Reading[c].isEmpty());
        QCOMPARE(rig.logger.state().TypeCode[c], QStringLiteral("05")); // kept after Stop
    }
    QVERIFY(rig.window.status.isEmpty());

    rig.window.ranges[1] = "Type T";
    rig.window.rate = "30 second";
    rig.window.name = "second";
    rig.window.Option13_Click();
    rig.click();
    QCOMPARE(rig.port.openedPortNumber, 2);
    QVERIFY(!rig.window.nameEnabled && !rig.window.rateEnabled && !rig.window.rangeEnabled[1]);
    QVERIFY(!rig.window.portFrameEnabled && !rig.window.portButtonsEnabled);
    QCOMPARE(rig.window.buttonCaption, QStringLiteral("Stop"));
    QCOMPARE(rig.window.buttonColour, Colour::Red);
    QVERIFY(rig.runUntilRows(1));
    rig.click();

    const QList<QByteArray> lines = rig.dataLines();
    const QList<QByteArray> expected{
        "Start,test",
        kHeader,
        kAllNotUsed,
        "Stop,test",
        "Start,second",
        kHeader,
        ",,Not Used,Type T,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used",
        "12/18/2026,09:00,," + ModuleSimulator::valueFor("10", 1, 1) + ",,,,,,",
        "Stop,second"};
    QCOMPARE(lines, expected);
    QCOMPARE(rig.backup(), rig.data());
    QCOMPARE(rig.time.now(), 3000 + kScanMs + 21500);
}

// Each time falls in another phase of the run. 5 is before the command at 10 ms, 500 lies between
// the two commands, and 1030 follows the read command at 1010 but precedes the collect. 700 ms
// past the scan is inside the 1500 ms delay, and 1505 past it is 5 ms into the next scan.
void TestScan::stopInTheMiddleOfAStep_data()
{
    QTest::addColumn<qint64>("stopAt");
    QTest::newRow("before the first command") << qint64(5);
    QTest::newRow("between configure and read") << qint64(500);
    QTest::newRow("waiting for the reply") << qint64(1030);
    QTest::newRow("in the sampling delay") << kScanMs + 700;
    QTest::newRow("as the next scan configures") << kScanMs + 1505;
}

// Stop must disarm whichever timer is pending. One left armed would send a command during the
// stopped hours, or run beside the new run's own timer and break the single-timer rule.
void TestScan::stopInTheMiddleOfAStep()
{
    QFETCH(qint64, stopAt);
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.click();
    rig.time.advance(stopAt);
    rig.click();
    const size_t sent = rig.port.sent.size();
    QCOMPARE(rig.time.armedCount(), 0);
    rig.time.advance(2 * 3600 * 1000);
    QCOMPARE(rig.port.sent.size(), sent);

    rig.click();
    QCOMPARE(rig.window.status, QStringLiteral("Sampling Vin 0"));
    const qint64 started = rig.time.now();
    // Exactly one command 10 ms after the click, for channel 0, shows that the new run begins from
    // the first step and does not resume where the old one stopped.
    rig.time.advance(10);
    QCOMPARE(rig.port.sent.size(), sent + 1);
    QCOMPARE(rig.port.sent.back().at, started + 10);
    QCOMPARE(rig.port.sent.back().bytes, configurationCommand("05", "06"));
    QCOMPARE(rig.time.armedCount(), 1);
}

// Replies carry no channel number here, so a channel's reading is whatever has arrived by the time
// it is collected. The silent simulator leaves the test to deliver each byte itself.
void TestScan::readingsComeFromWhateverIsWaiting()
{
    SimulatorFaults silent;
    silent.silent = true;
    LoggerRig rig(silent);
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges.fill("Type K");
    rig.click();
    rig.time.advance(1100);         // channel 0 collected with nothing received
    rig.port.deliver(">+0025.1\r"); // channel 0's reply, too late for its collect
    // This passes channel 1's collect, which takes the late reply as its own reading, without the
    // leading ">" and the closing CR. The acknowledgement delivered next waits for channel 2 and
    // is logged as it stands, CR included, because it does not have the form of a reading.
    rig.time.advance(kChannelStepMs);
    rig.port.deliver("!01\r"); // only an acknowledgement for channel 2
    QVERIFY(rig.runUntilRows(1));

    QCOMPARE(rig.dataLines().last(), QByteArray("12/18/2026,09:00,,+0025.1,!01\r,,,,,"));
    QCOMPARE(rig.window.readings[1], QStringLiteral("+0025.1"));
}

// The date and the time of a row must come from the same reading of the clock. The first reading
// gives 12/31/2026 23:59:59.999 and the second would already be in the next year, so separate
// readings would log the old date with 00:00.
void TestScan::timestampAtMidnightIsFromOneClockReading()
{
    VirtualTime timers;
    SteppingClock clock(timers, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)));
    // The rig runs on the clock passed in, so time moves through the local timers and not through
    // rig.time. The expected stamp also needs the row to make the first reading of the clock; an
    // earlier one would push it past midnight.
    LoggerRig rig({}, &clock);
    QVERIFY_LOG_FOLDER(rig);
    rig.click();
    timers.advance(kTenSecondPeriodMs);
    rig.settleLog();
    QCOMPARE(rig.dataLines().last(), QByteArray("12/31/2026,23:59,,,,,,,,"));
}

// Looks for rows lost, doubled or out of order over a long run that crosses midnight, which a test
// of a few scans cannot show.
void TestScan::aDayOfScans()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges[0] = "Type K";
    rig.click();
    rig.time.advance(24 * 3600 * 1000);
    rig.click();

    // Row k is due k periods after Start, so the count is the number of whole periods that fit in
    // a day. Time left over at the end adds no row.
    const int expectedRows = int((24 * 3600 * 1000 - kTenSecondPeriodMs) / kTenSecondPeriodMs) + 1;
    QVERIFY2(rig.rows() == expectedRows,
             qPrintable(QStringLiteral("%1 rows of %2; told: %3")
                            .arg(rig.rows())
                            .arg(expectedRows)
                            .arg(rig.window.problems.join(QStringLiteral(" | ")))));
    QCOMPARE(rig.backup(), rig.data());

    const QList<QByteArray> lines = rig.dataLines();
    QCOMPARE(lines[3].left(16), QByteArray("12/18/2026,09:00"));
    QCOMPARE(lines[lines.size() - 2].left(16), QByteArray("12/19/2026,08:59"));
    QCOMPARE(lines.last(), QByteArray("Stop,test"));
    QString previous;
    // Skips the three start lines and the closing "Stop,test", so only data rows are compared.
    for (int i = 3; i < lines.size() - 1; ++i) {
        const QString stamp = QString::fromLatin1(lines[i].left(16));
        // Puts the year before month, day and time so that plain string order is time order:
        // "12/18/2026,09:00" becomes "202612/1809:00". Equal stamps are allowed, since several
        // rows fall within one minute.
        const QString sortable = stamp.mid(6, 4) + stamp.left(5) + stamp.mid(11);
        QVERIFY2(sortable >= previous, lines[i].constData());
        previous = sortable;
    }
}

// When the port refuses to open at Start, the start lines are already in the files, so a stop line
// has to close the block. Compare noLogFileTakesTheStartBlock(), where the run fails before the
// port is tried.
void TestScan::portThatCannotOpenLeavesCompleteBlocks()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.port.failOpens("Cannot open Com1 (/dev/ttyS0): the device does not exist.",
                       SerialPort::OpenFailure::Absent);
    rig.click();

    QVERIFY(!rig.running());
    QCOMPARE(rig.time.armedCount(), 0);
    QCOMPARE(rig.window.problems.size(), 1);
    QVERIFY(rig.window.problems[0].startsWith("Cannot open Com1 (/dev/ttyS0)"));
    QVERIFY(rig.window.problems[0].contains("not started"));
    QVERIFY(rig.window.nameEnabled);
    QCOMPARE(rig.window.buttonCaption, QStringLiteral("Start"));
    const QList<QByteArray> closed{"Start,test", kHeader, kAllNotUsed, "Stop,test"};
    QCOMPARE(rig.dataLines(), closed);
    QCOMPARE(rig.backup(), rig.data());

    rig.port.allowOpens();
    rig.click();
    QVERIFY(rig.running());
    QVERIFY(rig.runUntilRows(1));
    // Four lines of the closed block, then the new run's three start lines and its first row.
    QCOMPARE(rig.dataLines().size(), 8);
}

// A port lost in mid-run costs only the channels it hits. The loss is told once, the return once,
// and the scan keeps its rhythm in between.
void TestScan::portLostDuringARunIsReportedOnce()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges.fill("Type K");
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    // 500 ms into channel 2's step its configuration command has gone out, but its read command,
    // due at 1010 ms, has not. Channels 0 and 1 are already collected.
    rig.time.advance(2 * kChannelStepMs + 500); // while channel 2 waits for its read command
    rig.port.loseConnection("Lost the connection on Com1 (/dev/ttyS0): hung up.");
    const int opens = rig.port.opens;
    QVERIFY(rig.runUntilRows(4));

    // Channel 2's read command found no port; channel 3's step opened it again.
    QCOMPARE(rig.port.opens, opens + 1);
    QCOMPARE(rig.window.problems.size(), 2);
    QCOMPARE(rig.window.problems[0], "Lost the connection on Com1 (/dev/ttyS0): hung up.");
    QVERIFY2(rig.window.problems[1].startsWith("The connection on Com1 is back after 1 s; 1 row "
                                               "was logged with empty readings"),
             qPrintable(rig.window.problems[1]));
    const QList<QByteArray> lines = rig.dataLines();
    // Index 4 is the second data row, after three start lines and the first row. Within it, index
    // 4 is channel 2, the only one left empty.
    const QList<QByteArray> lostScan = lines[4].split(',');
    QVERIFY(!lostScan[2].isEmpty() && !lostScan[3].isEmpty()); // read before the loss
    QVERIFY(lostScan[4].isEmpty());
    QVERIFY(!lostScan[5].isEmpty() && !lostScan[9].isEmpty()); // read after the reopen
    QVERIFY(!lines[5].split(',')[2].isEmpty() && !lines[6].split(',')[9].isEmpty());
    rig.click();
    QCOMPARE(rig.dataLines().last(), QByteArray("Stop,test"));
    QCOMPARE(rig.backup(), rig.data());
}

using Failure = SerialPort::OpenFailure;
using Failures = QList<Failure>;

// Lists what the attempts meet and which reasons should reach the user. An absent device is never
// told, as the loss message covers it, and a reason once told stays told for the rest of the
// outage, even after another came in between.
void TestScan::reopenFailuresAreToldOncePerReason_data()
{
    // What each reopen attempt of an outage meets, one per channel step; each attempt's
    // message has a text of its own, as a system's error text may.
    QTest::addColumn<Failures>("attempts");
    QTest::addColumn<Failures>("told");
    QTest::newRow("the device absent throughout") << Failures(6, Failure::Absent) << Failures{};
    QTest::newRow("busy throughout") << Failures(6, Failure::Busy) << Failures{Failure::Busy};
    QTest::newRow("another failure, a new text every time")
        << Failures(6, Failure::Other) << Failures{Failure::Other};
    QTest::newRow("busy, then not permitted")
        << Failures{Failure::Busy, Failure::Busy, Failure::Denied, Failure::Denied}
        << Failures{Failure::Busy, Failure::Denied};
    QTest::newRow("busy, gone, busy again")
        << Failures{Failure::Busy, Failure::Absent, Failure::Absent, Failure::Busy}
        << Failures{Failure::Busy};
    QTest::newRow("gone, then something that is no serial port")
        << Failures{Failure::Absent, Failure::NotSerialPort, Failure::NotSerialPort}
        << Failures{Failure::NotSerialPort};
}

// Messages are limited by the reason of a failure, not by its text. Each attempt therefore gets a
// numbered text, which also shows which attempt was reported.
void TestScan::reopenFailuresAreToldOncePerReason()
{
    QFETCH(Failures, attempts);
    QFETCH(Failures, told);
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    // Losing the port half a step in places each later full-step advance across exactly one step
    // boundary, so each pass of the loop below sees one attempt. The longest list has six attempts
    // and stays within the scan, clear of the delay, in which no channel step would try the port.
    rig.time.advance(kChannelStepMs / 2); // inside channel 0's step
    rig.port.loseConnection("Lost the connection on Com1 (/dev/ttyS0): hung up.");

    for (int i = 0; i < attempts.size(); ++i) {
        rig.port.failOpens(QStringLiteral("Cannot open Com1 (/dev/ttyS0): attempt %1.").arg(i),
                           attempts[i]);
        const int opens = rig.port.opens;
        rig.time.advance(kChannelStepMs);
        QCOMPARE(rig.port.opens, opens + 1); // the attempt was made
    }
    QCOMPARE(rig.window.problems.size(), 1 + told.size());
    // Pairs each expected reason with the first attempt that met it, going forward only. For busy,
    // busy, denied, denied the messages must be those of attempts 0 and 2; a message built from a
    // later repeat would carry the wrong number.
    for (int i = 0, k = 0; i < attempts.size() && k < told.size(); ++i) {
        if (attempts[i] != told[k])
            continue;
        QVERIFY2(rig.window.problems[1 + k].startsWith(
                     QStringLiteral("Cannot open Com1 (/dev/ttyS0): attempt %1.").arg(i)),
                 qPrintable(rig.window.problems[1 + k]));
        ++k;
    }

    rig.port.allowOpens();
    // Two steps are needed: the next channel step reopens the port, and its reply has to arrive
    // before the connection is told as back.
    rig.time.advance(2 * kChannelStepMs);
    QCOMPARE(rig.window.problems.size(), 2 + told.size());
    QVERIFY2(rig.window.problems.last().startsWith("The connection on Com1 is back"),
             qPrintable(rig.window.problems.last()));
}

void TestScan::readingsAfterALateOpenAreOfTheirOwnRange_data()
{
    // The channel step of the first scan before which the port opens at last, after the
    // run began without it; 9 for the wait after that scan.
    QTest::addColumn<int>("opensBeforeStep");
    QTest::newRow("at Vin 0's step") << 1;
    QTest::newRow("at Vin 1's step") << 2;
    QTest::newRow("at the step of a channel not in use") << 4;
    QTest::newRow("in the wait after the scan") << 9;
}

// A module keeps the range it was last given. If the configuration command is lost while the line
// comes up, a following read would return a value in another channel's range, which looks
// plausible in the log. Such a reading has to be left empty.
void TestScan::readingsAfterALateOpenAreOfTheirOwnRange()
{
    QFETCH(int, opensBeforeStep);
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.window.ranges[0] = "Type K";
    rig.window.ranges[1] = "Type J";
    // A first run leaves the module in the range of its last channel, one not in use.
    rig.click();
    QVERIFY(rig.runUntilRows(1));
    rig.click();

    // The second run begins without its port, which opens later at a channel step; the
    // first command after that open is lost on the line that has just come up.
    rig.logger.setPortMayComeLater(true);
    rig.port.failOpens("Cannot open Com1 (/dev/ttyS0): Inappropriate ioctl for device.",
                       SerialPort::OpenFailure::NotSerialPort);
    // The first command after the open would be a configuration command, so this loss leaves the
    // module in its old range while the read command still gets through.
    rig.port.lostSendsAfterOpen = 1;
    rig.click();
    QVERIFY(rig.running());
    // For steps 1 to 8 the port becomes available 5 ms into the step, before its command at 10 ms.
    // With 2, for example, that is one step + 5 ms, just ahead of Vin 1. The value 9 lands in the
    // middle of the delay, after a scan that had no port at all.
    rig.time.advance(opensBeforeStep <= kChannelCount ? (opensBeforeStep - 1) * kChannelStepMs + 5
                                                      : kScanMs + kTenSecondDelayMs / 2);
    rig.port.allowOpens();
    // Five rows in the whole file: one from the first run and four from the second, enough to log
    // the missed scan and complete ones after it.
    QVERIFY(rig.runUntilRows(5));
    rig.click();

    QCOMPARE(rig.window.problems.size(), 2);
    QVERIFY2(rig.window.problems[1].startsWith("The connection on Com1 is back"),
             qPrintable(rig.window.problems[1]));
    const QRegularExpressionMatch told =
        QRegularExpression("; (\\d+) rows? w[a-z]+ logged with empty")
            .match(rig.window.problems[1]);
    QVERIFY(told.hasMatch());

    // Each reading is one the module gives in its channel's own range, or none.
    const QList<QByteArray> lines = rig.dataLines();
    // The last start line begins the second run's block, which keeps the first run's complete row
    // out of the count.
    const QList<QByteArray> secondRun = lines.mid(lines.lastIndexOf("Start,test"));
    QList<QByteArray> typeK, typeJ;
    // The value also depends on how often a channel has been read, so a reading is accepted if it
    // is among the first ten of its range, more than the five rows here log.
    for (quint64 n = 0; n < 10; ++n) {
        typeK << ModuleSimulator::valueFor("0F", 0, n);
        typeJ << ModuleSimulator::valueFor("0E", 1, n);
    }
    int withEmpty = 0;
    for (const QByteArray &line : secondRun) {
        // Only data rows contain a slash, in their date; start, header, range and stop lines do
        // not.
        if (!line.contains('/'))
            continue;
        const QList<QByteArray> fields = line.split(',');
        QVERIFY2(fields[2].isEmpty() || typeK.contains(fields[2]), line.constData());
        QVERIFY2(fields[3].isEmpty() || typeJ.contains(fields[3]), line.constData());
        // A row counts once even if both channels in use are empty in it, as the message counts
        // rows and not readings. The unused channels are empty in any case and must not be looked
        // at.
        withEmpty += fields[2].isEmpty() || fields[3].isEmpty() ? 1 : 0;
    }
    QVERIFY(withEmpty >= 1);
    QVERIFY2(told.captured(1).toInt() == withEmpty,
             qPrintable(rig.window.problems[1] + "\n" + QString::fromLatin1(rig.data())));
}

// Breaks the data file twice by putting a folder in its place. The first time the next row finds
// the file usable again; the second time only the stop line does, so the catching up has to work
// there too.
void TestScan::logFileFailingDuringARun()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    rig.click();
    QVERIFY(rig.runUntilRows(1));

    // The data file gives way to a folder: every row still reaches the backup file.
    QVERIFY(QFile::remove(rig.dataPath()));
    QVERIFY(QDir().mkpath(rig.dataPath()));
    rig.time.advance(3 * kTenSecondPeriodMs);
    QCOMPARE(rig.window.problems.size(), 1);
    QVERIFY(rig.window.problems[0].contains(QDir::toNativeSeparators(rig.dataPath())));
    QVERIFY(rig.window.problems[0].contains("backup file"));

    // Fixed: the data file is made again with the run's start lines, then takes the three
    // rows it missed and the new one; a new failure is a new message.
    QVERIFY(QDir().rmdir(rig.dataPath()));
    rig.time.advance(kTenSecondPeriodMs);
    // Three rows kept while the folder stood there and the new one. The run's first row went with
    // the removed file and is not written again, so it remains in the backup file only.
    QCOMPARE(rig.rows(), 4);
    QCOMPARE(rig.window.problems.size(), 3);
    QVERIFY2(rig.window.problems[1].contains("the 3 lines it missed were written to it late"),
             qPrintable(rig.window.problems[1]));
    QVERIFY2(rig.window.problems[2].contains("was gone during the run, and was made again"),
             qPrintable(rig.window.problems[2]));
    const QByteArray backup = rig.backup();
    // The first ",," begins the range line, and the CR LF after it ends the start lines; adding 2
    // keeps that line end in the copy.
    const QByteArray startLines = backup.left(backup.indexOf("\r\n", backup.indexOf(",,")) + 2);
    // Index 1 is the first missed row. Rows from dataRowsOf() keep their CR, so only the LF is
    // added.
    QVERIFY2(rig.data().startsWith(startLines + dataRowsOf(rig.backup())[1] + "\n"),
             rig.data().constData());
    QVERIFY(QFile::remove(rig.dataPath()));
    QVERIFY(QDir().mkpath(rig.dataPath()));
    rig.time.advance(kTenSecondPeriodMs);
    QCOMPARE(rig.window.problems.size(), 4);
    QVERIFY(QDir().rmdir(rig.dataPath()));
    // Stop writes a line of its own, which finds the path free and so brings the missed row in
    // ahead of it.
    rig.click();

    QCOMPARE(rig.window.problems.size(), 6);
    QVERIFY(rig.window.problems[4].contains("the 1 line it missed was written to it late"));
    // The row before the fault, three missed, one after the repair and one missed in the second
    // fault: the backup file has all six.
    QCOMPARE(dataRowsOf(rig.backup()).size(), 1 + 3 + 1 + 1);
    QCOMPARE(rig.rows(), 1); // the file removed a second time: its start, what it missed, the stop
    QCOMPARE(rig.data(), startLines + dataRowsOf(rig.backup()).last() + "\nStop,test\r\n");
    QCOMPARE(rig.dataLines().last(), QByteArray("Stop,test"));
}

// With neither file able to take the start lines, the run is refused before the port is opened or
// a timer armed, and the window is left ready for another try. One failing file alone does not
// stop a run, as logFileFailingDuringARun() shows.
void TestScan::noLogFileTakesTheStartBlock()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);
    QVERIFY(QDir().mkpath(rig.dataPath()));
    QVERIFY(QDir().mkpath(rig.backupPath()));
    rig.click();

    QVERIFY(!rig.running());
    QCOMPARE(rig.port.opens, 0);
    QCOMPARE(rig.time.armedCount(), 0);
    QVERIFY(rig.window.nameEnabled);
    QCOMPARE(rig.window.problems.size(), 1);
    QVERIFY(rig.window.problems[0].startsWith("The run was not started"));
}

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
