// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "sim/ModuleSimulator.h"

#include <QTest>

using Length = SimulatorFaults::ReplyLength;

// Checks the simulated module through receive() and valueFor(): commands go in as raw bytes ended
// by CR, and the bytes sent back are compared. protocol() and valuesPerType() run once per row of
// their _data() slot; faults() builds modules with faults switched on. No state is shared between
// the slots.
class TestModuleSimulator : public QObject {
    Q_OBJECT
private slots:
    void protocol_data();
    void protocol();
    void valuesPerType_data();
    void valuesPerType();
    void faults();
};

void TestModuleSimulator::protocol_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    // The type code follows the two addresses: 0E in %01010E0600. The next two rows change only
    // that field, to 99 and to nothing, and expect the refusal ?01.
    QTest::newRow("configure type J") << QByteArray("%01010E0600\r") << QByteArray("!01\r");
    QTest::newRow("unknown type") << QByteArray("%0101990600\r") << QByteArray("?01\r");
    QTest::newRow("empty type code") << QByteArray("%01010600\r") << QByteArray("?01\r");
    QTest::newRow("other address") << QByteArray("%0202090600\r#020\r") << QByteArray();
    QTest::newRow("not understood") << QByteArray("hello\r$012\r") << QByteArray();
    // Without its CR the command is incomplete, so nothing may be answered yet.
    QTest::newRow("no CR yet") << QByteArray("#010") << QByteArray();
    QTest::newRow("channel 8") << QByteArray("#018\r") << QByteArray("?01\r");
    // Both replies come back in one array, one after the other; the value is that of channel 0's
    // reading number 0.
    QTest::newRow("read type J") << QByteArray("%01010E0600\r#010\r")
                                 << QByteArray("!01\r>") + ModuleSimulator::valueFor("0E", 0, 0)
                                        + "\r";
}

void TestModuleSimulator::protocol()
{
    QFETCH(QByteArray, sent);
    ModuleSimulator module;
    QTEST(module.receive(sent), "answer");
}

void TestModuleSimulator::valuesPerType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("pattern");
    // Each pattern matches exactly seven characters. faults() relies on that width: a full reply
    // is '>', seven characters and CR, nine bytes.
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
    for (int channel = 0; channel < 8; ++channel) {
        for (quint64 n = 0; n < 20; ++n) {
            const QByteArray value = ModuleSimulator::valueFor(type, channel, n);
            QVERIFY2(format.match(QString::fromLatin1(value)).hasMatch(), value.constData());
            QCOMPARE(ModuleSimulator::valueFor(type, channel, n), value); // deterministic
            seen.insert(value);
        }
    }
    // Of the 160 values, at most 20 could differ if they depended on n alone, and at most 8 if on
    // the channel alone. More than 20 needs both.
    QVERIFY2(seen.size() > 20, "values change over time and by channel");
}

void TestModuleSimulator::faults()
{
    SimulatorFaults silent;
    silent.silent = true;
    QCOMPARE(ModuleSimulator(silent).receive("%01010F0600\r#010\r"), QByteArray());
    ModuleSimulator switchedOn(silent);
    switchedOn.setSilent(false);
    QCOMPARE(switchedOn.receive("%01010F0600\r"), QByteArray("!01\r"));
    SimulatorFaults noiseOnly = silent;
    noiseOnly.noiseBytes = 3;
    // Noise is sent for each command even when the reply itself is held back: three commands,
    // three bytes each.
    QCOMPARE(ModuleSimulator(noiseOnly).receive("%01010F0600\r#010\r#01\r").size(), 3 * 3);

    SimulatorFaults oneChannel;
    oneChannel.onlyChannel = 2;
    ModuleSimulator wiredOnce(oneChannel);
    // Neither the configure command nor a read of channel 1 is answered; only channel 2 is.
    QCOMPARE(wiredOnce.receive("%01010F0600\r#011\r%01010F0600\r"), QByteArray());
    QVERIFY(wiredOnce.receive("#012\r").startsWith('>'));

    SimulatorFaults noisy;
    noisy.noiseBytes = 5;
    const QByteArray reply = ModuleSimulator(noisy).receive("#013\r");
    QCOMPARE(reply.size(), 5 + 9);
    // The length is given because the first noise byte is NUL, which would end a plain string
    // literal.
    QCOMPARE(reply.left(2), QByteArray("\x00\xff", 2));
    QVERIFY(reply.endsWith('\r'));

    SimulatorFaults shortReply;
    shortReply.replyLength = Length::Short;
    QCOMPARE(ModuleSimulator(shortReply).receive("#010\r").size(), 5);
    SimulatorFaults overlong;
    overlong.replyLength = Length::Overlong;
    QCOMPARE(ModuleSimulator(overlong).receive("#010\r").size(), 12);

    SimulatorFaults hangUp;
    hangUp.hangUpAfter = 2;
    ModuleSimulator module(hangUp);
    module.receive("#010\r%01010F0600\r#011\r");
    QVERIFY(module.shouldHangUp());
    QCOMPARE(module.receive("#012\r"), QByteArray());

    // A rising channel climbs by its step with each of its own readings; the others do not.
    SimulatorFaults rising;
    rising.risingChannel = 1;
    rising.risePerReading = 100;
    ModuleSimulator oven(rising);
    const QByteArray first = oven.receive("%01010F0600\r#011\r#010\r");
    const QByteArray second = oven.receive("#011\r#010\r");
    QCOMPARE(first, "!01\r>" + ModuleSimulator::valueFor("0F", 1, 0) + "\r>"
                        + ModuleSimulator::valueFor("0F", 0, 0) + '\r');
    // In second, the first value starts after '>' at 1 and the other after seven characters, CR
    // and '>' at 10.
    QCOMPARE(second.mid(1, 7), ModuleSimulator::valueFor("0F", 1, 1, 100));
    QCOMPARE(second.mid(10, 7), ModuleSimulator::valueFor("0F", 0, 1));
    // The rise is 100; the margin of 90 leaves room for the value's own variation.
    QVERIFY2(second.mid(1, 7).toDouble() > first.mid(5, 7).toDouble() + 90, second.constData());
}

QTEST_APPLESS_MAIN(TestModuleSimulator)
#include "tst_modulesimulator.moc"
