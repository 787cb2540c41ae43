// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "sim/ModuleSimulator.h"
#include "sim/SimulatorOptions.h"

#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

using Length = SimulatorFaults::ReplyLength;

// Checks a simulated serial module at three levels: ModuleSimulator fed with bytes in memory,
// SimulatorOptions parsing an argument list, and the simulator program run as a child process.
// receive() takes commands that end in CR and returns its replies joined in one byte array, so
// several commands can go in at once. Faults are fields of a SimulatorFaults passed to the
// constructor. A module keeps state such as its reading counts between calls, so checks that
// depend on order reuse one instance while the others make a new one.
class TestModuleSimulator : public QObject {
    Q_OBJECT
private slots:
    void protocol_data();
    void protocol();
    void valuesPerType_data();
    void valuesPerType();
    void faults();
    void optionsTakeWhatTheySay();
    void badOptionIsRefused_data();
    void badOptionIsRefused();
    void badOptionEndsTheProgramAsAUsageError();
};

void TestModuleSimulator::protocol_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    // The two characters after %0101 are the type code: 0E here is accepted with !01, while 99 in
    // the next row is answered with ?01.
    QTest::newRow("configure type J") << QByteArray("%01010E0600\r") << QByteArray("!01\r");
    QTest::newRow("unknown type") << QByteArray("%0101990600\r") << QByteArray("?01\r");
    QTest::newRow("empty type code") << QByteArray("%01010600\r") << QByteArray("?01\r");
    // Commands for address 02 get no answer at all, not even an error reply, as befits a line
    // shared by several modules.
    QTest::newRow("other address") << QByteArray("%0202090600\r#020\r") << QByteArray();
    QTest::newRow("not understood") << QByteArray("hello\r$012\r") << QByteArray();
    // The read command is whole except for its CR, and nothing is answered until that arrives.
    QTest::newRow("no CR yet") << QByteArray("#010") << QByteArray();
    QTest::newRow("channel 8") << QByteArray("#018\r") << QByteArray("?01\r");
    // Both commands arrive in one call and their replies come back in the same order, each with
    // its own CR. The last argument of valueFor() is the reading's number, 0 for the first one.
    QTest::newRow("read type J") << QByteArray("%01010E0600\r#010\r")
                                 << QByteArray("!01\r>") + ModuleSimulator::valueFor("0E", 0, 0)
                                        + "\r";
}

void TestModuleSimulator::protocol()
{
    QFETCH(QByteArray, sent);
    ModuleSimulator module;
    // QTEST compares with the current row's "answer" column by itself, so that column is not
    // fetched above.
    QTEST(module.receive(sent), "answer");
}

void TestModuleSimulator::valuesPerType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("pattern");
    // The types differ in where the decimal point sits, but each pattern matches seven characters,
    // for example +025.13 here and +0.2513 for 1 V. The reply sizes and offsets in faults() count
    // on that width.
    QTest::newRow("type J") << "0E"
                            << R"(^\+0\d\d\.\d\d$)";
    QTest::newRow("type K") << "0F"
                            << R"(^\+00\d\d\.\d$)";
    QTest::newRow("1 V") << "04"
                         << R"(^\+0\.\d{4}$)";
    QTest::newRow("20 mA") << "06"
                           << R"(^\+\d\d\.\d{3}$)";
}

void TestModuleSimulator::valuesPerType()
{
    QFETCH(QString, type);
    QFETCH(QString, pattern);
    const QRegularExpression format(pattern);
    QSet<QByteArray> seen;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        for (quint64 n = 0; n < 20; ++n) {
            const QByteArray value = ModuleSimulator::valueFor(type, channel, n);
            QVERIFY2(format.match(QString::fromLatin1(value)).hasMatch(), value.constData());
            QCOMPARE(ModuleSimulator::valueFor(type, channel, n), value); // deterministic
            seen.insert(value);
        }
    }
    // Twenty readings give at most 20 different values if all channels read alike, so more than 20
    // shows that the channels differ as well.
    QVERIFY2(seen.size() > 20, "values change over time and by channel");
}

void TestModuleSimulator::faults()
{
    SimulatorFaults silent;
    silent.silent = true;
    QCOMPARE(ModuleSimulator(silent).receive("%01010F0600\r#010\r"), QByteArray());
    ModuleSimulator switchedOn(silent);
    // Silence can be lifted on a module that already exists; the next command is answered
    // normally.
    switchedOn.setSilent(false);
    QCOMPARE(switchedOn.receive("%01010F0600\r"), QByteArray("!01\r"));
    SimulatorFaults noiseOnly = silent;
    noiseOnly.noiseBytes = 3;
    // Noise is sent even by a silent module: three bytes for each of the three commands ended by
    // CR, the incomplete #01 included.
    QCOMPARE(ModuleSimulator(noiseOnly).receive("%01010F0600\r#010\r#01\r").size(), 3 * 3);

    SimulatorFaults oneChannel;
    oneChannel.onlyChannel = 2;
    ModuleSimulator wiredOnce(oneChannel);
    // With only channel 2 wired, neither the configuration commands nor the read of channel 1 gets
    // an answer.
    QCOMPARE(wiredOnce.receive("%01010F0600\r#011\r%01010F0600\r"), QByteArray());
    QVERIFY(wiredOnce.receive("#012\r").startsWith('>'));

    SimulatorFaults noisy;
    noisy.noiseBytes = 5;
    const QByteArray reply = ModuleSimulator(noisy).receive("#013\r");
    // Five noise bytes come before a normal reply of nine: the > sign, seven characters of value
    // and the CR.
    QCOMPARE(reply.size(), 5 + 9);
    // The explicit length 2 is needed because a plain string literal would end at its zero byte.
    QCOMPARE(reply.left(2), QByteArray("\x00\xff", 2));
    QVERIFY(reply.endsWith('\r'));

    SimulatorFaults shortReply;
    shortReply.replyLength = Length::Short;
    // A short reply is 5 bytes instead of the normal 9, and the overlong one below is 12.
    QCOMPARE(ModuleSimulator(shortReply).receive("#010\r").size(), 5);
    SimulatorFaults overlong;
    overlong.replyLength = Length::Overlong;
    QCOMPARE(ModuleSimulator(overlong).receive("#010\r").size(), 12);

    SimulatorFaults hangUp;
    hangUp.hangUpAfter = 2;
    ModuleSimulator module(hangUp);
    // The call holds two readings with a configuration command between them. After it the module
    // asks to be hung up, and from then on it answers nothing.
    module.receive("#010\r%01010F0600\r#011\r");
    QVERIFY(module.shouldHangUp());
    QCOMPARE(module.receive("#012\r"), QByteArray());

    // A rising channel climbs by its step with each of its own readings; the others do not.
    SimulatorFaults rising;
    rising.risingChannel = 1;
    rising.risePerReading = 100;
    ModuleSimulator oven(rising);
    // The !01 and its CR take bytes 0 to 3 and the > is byte 4, so channel 1's value is at 5 to
    // 11. In the second answer there is no !01: channel 1's value starts at 1 and channel 0's at
    // 10.
    const QByteArray first = oven.receive("%01010F0600\r#011\r#010\r");
    const QByteArray second = oven.receive("#011\r#010\r");
    QCOMPARE(first, "!01\r>" + ModuleSimulator::valueFor("0F", 1, 0) + "\r>"
                        + ModuleSimulator::valueFor("0F", 0, 0) + '\r');
    // Reading number 1 is the first to show the rise, given as the fourth argument; reading 0
    // above equals the plain value.
    QCOMPARE(second.mid(1, 7), ModuleSimulator::valueFor("0F", 1, 1, 100));
    QCOMPARE(second.mid(10, 7), ModuleSimulator::valueFor("0F", 0, 1));
    // A margin of 90 rather than the full step of 100 leaves room for the value's own change
    // between two readings.
    QVERIFY2(second.mid(1, 7).toDouble() > first.mid(5, 7).toDouble() + 90, second.constData());
}

void TestModuleSimulator::optionsTakeWhatTheySay()
{
    SimulatorOptions none;
    QString error;
    // The first argument is the program's name, as in a real argument list, so this stands for a
    // run without options.
    QVERIFY2(SimulatorOptions::parse({"tc8018-sim"}, &none, &error), qPrintable(error));
    // Channel 0 and a hang-up after 0 readings are valid choices, so -1 marks these faults as off.
    QCOMPARE(none.faults.onlyChannel, -1);
    QCOMPARE(none.faults.hangUpAfter, -1);
    QCOMPARE(none.faults.risingChannel, -1);
    // silentFor and outageAfter are optionals, which keeps "not given" apart from a given 0.
    QVERIFY(!none.faults.silent && !none.silentFor && !none.outageAfter);
    QCOMPARE(none.outageFor, 3000ms);
    QCOMPARE(none.outages, 1);

    SimulatorOptions all;
    const QString last = QString::number(kChannelCount - 1);
    // The values sit on the edges where there are some: 0 for delays and counts that allow it, and
    // the last channel number.
    QVERIFY2(SimulatorOptions::parse({"tc8018-sim",
                                      "--link",
                                      "/tmp/com1",
                                      "--silent-for",
                                      "250",
                                      "--only-channel",
                                      last,
                                      "--late",
                                      "0",
                                      "--noise",
                                      "16",
                                      "--short",
                                      "--hang-up-after",
                                      "0",
                                      "--outage-after",
                                      "100",
                                      "--outage-for",
                                      "0",
                                      "--outages",
                                      "3",
                                      "--rise",
                                      last + ":-2.5"},
                                     &all, &error),
             qPrintable(error));
    QCOMPARE(all.linkPath, QStringLiteral("/tmp/com1"));
    // No plain silence option is in the list: --silent-for turns the silence on as well as setting
    // its length.
    QVERIFY(all.faults.silent);
    QCOMPARE(all.silentFor, std::optional(250ms));
    QCOMPARE(all.faults.onlyChannel, kChannelCount - 1);
    QCOMPARE(all.faults.replyDelay, 0ms);
    QCOMPARE(all.faults.noiseBytes, 16);
    QVERIFY(all.faults.replyLength == Length::Short);
    QCOMPARE(all.faults.hangUpAfter, 0);
    QCOMPARE(all.outageAfter, std::optional(100ms));
    QCOMPARE(all.outageFor, 0ms);
    QCOMPARE(all.outages, 3);
    // The text before the colon is the channel and the text after it the step, which may be
    // negative and have a fraction.
    QCOMPARE(all.faults.risingChannel, kChannelCount - 1);
    QCOMPARE(all.faults.risePerReading, -2.5);
}

void TestModuleSimulator::badOptionIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("told"); // the option and what it takes
    const QString channels = QStringLiteral("a channel from 0 to %1").arg(kChannelCount - 1);
    const QString ms = QStringLiteral("a number of milliseconds, 0 or more");
    const QString count = QStringLiteral("a whole number, 0 or more");
    // Channels count from 0, so kChannelCount itself is the first number too high.
    QTest::newRow("a channel past the last")
        << QStringList{"--only-channel", QString::number(kChannelCount)}
        << "--only-channel takes " + channels;
    QTest::newRow("a channel below the first")
        << QStringList{"--only-channel", "-1"} << "--only-channel takes " + channels;
    QTest::newRow("a channel that is no number")
        << QStringList{"--only-channel", "two"} << "--only-channel takes " + channels;
    // This row also checks that the message quotes the refused value; the other delay rows stop at
    // what the option takes.
    QTest::newRow("a delay that is no number")
        << QStringList{"--late", "soon"} << "--late takes " + ms + ", not \"soon\"";
    QTest::newRow("a negative delay") << QStringList{"--late", "-5"} << "--late takes " + ms;
    QTest::newRow("a delay with a fraction")
        << QStringList{"--late", "1.5"} << "--late takes " + ms;
    QTest::newRow("an empty noise count") << QStringList{"--noise", ""} << "--noise takes " + count;
    // 9999999999 is above 2147483647, the largest 32-bit int, and must be refused rather than cut
    // down to some other count.
    QTest::newRow("a noise count past an int")
        << QStringList{"--noise", "9999999999"} << "--noise takes " + count;
    QTest::newRow("a reading count that is no number")
        << QStringList{"--hang-up-after", "3x"} << "--hang-up-after takes " + count;
    // As a floating-point number 1e3 would be 1000, but a time has to be written in plain digits.
    QTest::newRow("a silence in exponent form")
        << QStringList{"--silent-for", "1e3"} << "--silent-for takes " + ms;
    QTest::newRow("a negative outage start")
        << QStringList{"--outage-after", "-1"} << "--outage-after takes " + ms;
    QTest::newRow("an outage length that is no number")
        << QStringList{"--outage-for", "long"} << "--outage-for takes " + ms;
    QTest::newRow("an outage count that is no number")
        << QStringList{"--outages", "many"} << "--outages takes " + count;
    QTest::newRow("a rising channel past the last")
        << QStringList{"--rise", QString::number(kChannelCount) + ":1"}
        << "--rise takes " + channels;
    QTest::newRow("a rise without a step")
        << QStringList{"--rise", "0"} << "--rise takes " + channels;
    QTest::newRow("a rise that is no number")
        << QStringList{"--rise", "0:fast"} << "--rise takes " + channels;
    QTest::newRow("an endless rise")
        << QStringList{"--rise", "0:inf"} << "--rise takes " + channels;
    // The 5 belongs to --late, which leaves the 3 without an option.
    QTest::newRow("an argument that is no option")
        << QStringList{"--late", "5", "3"} << "takes options only, not \"3\"";
    QTest::newRow("an option it does not know") << QStringList{"--lates", "5"} << "lates";
}

void TestModuleSimulator::badOptionIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, told);
    SimulatorOptions options;
    QString error;
    QVERIFY(!SimulatorOptions::parse(QStringList{"tc8018-sim"} + arguments, &options, &error));
    QVERIFY2(error.contains(told), qPrintable(error));
}

void TestModuleSimulator::badOptionEndsTheProgramAsAUsageError()
{
#ifndef TC8018_SIM
    QSKIP("tc8018-sim is built for Linux only");
#else
    QProcess sim;
    // TC8018_SIM has to be defined as a string literal, since QStringLiteral builds the string at
    // compile time.
    sim.start(QStringLiteral(TC8018_SIM), {"--late", "soon"});
    QVERIFY2(sim.waitForFinished(10000), qPrintable(sim.errorString()));
    // exitCode() means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(sim.readAllStandardOutput(), QByteArray()); // no device was made
    QCOMPARE(QString::fromLocal8Bit(sim.readAllStandardError()),
             QStringLiteral("tc8018-sim: --late takes a number of milliseconds, 0 or more, not "
                            "\"soon\"\n"));
#endif
}

QTEST_GUILESS_MAIN(TestModuleSimulator)
#include "tst_modulesimulator.moc"
