// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "format/LogFormat.h"
#include "module/LineSettings.h"
#include "module/ModuleCommands.h"

#include <QTest>

// Checks the text that goes to and comes from the module, and the wording of line settings, as
// plain values in and values out, with no port or timer. Most checks come in pairs: the slot
// ending in _data fills a table, and Qt Test then calls the slot of the same name once for each
// row, which fetches its columns by name. The slots share no state, so they can run in any order
// or alone.
class TestModuleCommands : public QObject {
    Q_OBJECT
private slots:
    void configurationCommand_data();
    void configurationCommand();
    void readCommand();
    void readingFrom_data();
    void readingFrom();
    void typeCodeFor_data();
    void typeCodeFor();
    void lineSettingsInWords_data();
    void lineSettingsInWords();
};

void TestModuleCommands::configurationCommand_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QByteArray>("command");
    // "Not Used" and "+/- 2.5V" share code 05, so a selection can't be recovered from its code.
    const char *const table[][2] = {
        {"Not Used", "05"},  {"+/- 15mV", "00"}, {"+/- 50mV", "01"}, {"+/- 100mV", "02"},
        {"+/- 500mV", "03"}, {"+/- 1V", "04"},   {"+/- 2.5V", "05"}, {"+/- 20mA", "06"},
        {"Type J", "0E"},    {"Type K", "0F"},   {"Type T", "10"},   {"Type E", "11"},
        {"Type R", "12"},    {"Type S", "13"},   {"Type B", "14"},   {"Type N", "15"},
        {"Type C", "16"},
    };
    // The selection also names the row. "Type K" gives "%0101" + "0F" + "0600\r", that is
    // "%01010F0600\r".
    for (const auto &row : table)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0])
                              << QByteArray("%0101") + row[1] + "0600\r";
}

void TestModuleCommands::configurationCommand()
{
    QFETCH(QString, selection);
    QFETCH(QByteArray, command);
    const auto code = ModuleCommands::typeCodeFor(selection);
    // QVERIFY leaves the slot when it fails, so an empty result is never dereferenced below.
    QVERIFY(code);
    QCOMPARE(ModuleCommands::configurationCommand(*code, QStringLiteral("06")), command);
    // Five characters before the type code, two for it, four after it and the CR: 5 + 2 + 4 + 1 =
    // 12.
    QCOMPARE(command.size(), 12);
}

void TestModuleCommands::readCommand()
{
    // Adding the channel to '0' gives one digit, which holds for channels 0 to 9; channel 3
    // expects "#013\r".
    for (int channel = 0; channel < kChannelCount; ++channel)
        QCOMPARE(ModuleCommands::readCommand(channel),
                 QByteArray("#01") + char('0' + channel) + '\r');
    // An empty type code is inserted as it is: the baud code follows the new address.
    QCOMPARE(ModuleCommands::configurationCommand(QString(), QStringLiteral("06")),
             QByteArray("%01010600\r"));
}

// The expected values follow position, not content: of longer input, the last eight bytes less the
// final one; input of up to seven bytes comes back whole.
void TestModuleCommands::readingFrom_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("reading");
    QTest::newRow("acknowledgement then reply")
        << QByteArray("!01\r>+025.12\r") << QByteArray("+025.12");
    QTest::newRow("reply alone") << QByteArray(">-0012.3\r") << QByteArray("-0012.3");
    // Both replies are in the buffer; counting from the end leaves the older +001.11 out.
    QTest::newRow("late reply then reply")
        << QByteArray("!01\r>+001.11\r!01\r>+002.22\r") << QByteArray("+002.22");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("five characters, CR kept") << QByteArray("!01\r>") << QByteArray("!01\r>");
    QTest::newRow("seven characters") << QByteArray("1234567") << QByteArray("1234567");
    QTest::newRow("acknowledgement only") << QByteArray("!01\r") << QByteArray("!01\r");
    // The length is given because QByteArray would otherwise stop at the zero byte, the second of
    // the twelve.
    QTest::newRow("bytes of any value")
        << QByteArray("\xff\x00\x80>+1.0000\r", 12) << QByteArray("+1.0000");
    // The final byte is dropped whatever it is, so here the digit 3 goes instead of a CR.
    QTest::newRow("no CR at the end") << QByteArray(">+025.123") << QByteArray("+025.12");
}

void TestModuleCommands::readingFrom()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, reading);
    QCOMPARE(ModuleCommands::readingFrom(received), reading);
}

// Selections match exactly: a change of case or a trailing space leaves no code.
void TestModuleCommands::typeCodeFor_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("code"); // empty: no code
    QTest::newRow("Type C") << "Type C"
                            << "16";
    QTest::newRow("lower case") << "type c"
                                << "";
    QTest::newRow("upper case") << "NOT USED"
                                << "";
    QTest::newRow("trailing space") << "Type K "
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestModuleCommands::typeCodeFor()
{
    QFETCH(QString, selection);
    QFETCH(QString, code);
    // A missing code is turned into an empty string, to compare with the rows that expect none.
    QCOMPARE(ModuleCommands::typeCodeFor(selection).value_or(QString()), code);
}

// The ports' messages say what the line was to be set to, from the settings they hold.
void TestModuleCommands::lineSettingsInWords_data()
{
    // The text puts parity before data bits and the words put it after; the parity letter may be
    // of either case.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("words");
    QTest::newRow("the module's line") << "9600,n,8,1"
                                       << "9600 baud, 8 data bits, no parity, 1 stop bit";
    QTest::newRow("even, two stop bits") << "38400,E,7,2"
                                         << "38400 baud, 7 data bits, even parity, 2 stop bits";
    QTest::newRow("odd, one and a half") << "1200,o,5,1.5"
                                         << "1200 baud, 5 data bits, odd parity, 1.5 stop bits";
    QTest::newRow("mark") << "19200,m,8,1"
                          << "19200 baud, 8 data bits, mark parity, 1 stop bit";
    QTest::newRow("space") << "4800,s,6,2"
                           << "4800 baud, 6 data bits, space parity, 2 stop bits";
}

void TestModuleCommands::lineSettingsInWords()
{
    QFETCH(QString, text);
    QFETCH(QString, words);
    const auto settings = LineSettings::fromText(text);
    QVERIFY(settings);
    QCOMPARE(settings->description(), words);
}

QTEST_APPLESS_MAIN(TestModuleCommands)
#include "tst_modulecommands.moc"
