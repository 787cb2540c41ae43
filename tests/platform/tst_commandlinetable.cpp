// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/CommandLineTable.h"

#include <QTest>

using CommandLineTable::Exit;
using CommandLineTable::Option;

namespace {

// The order here is the order of the help's lines. The fields are the name, the alias, the name of
// the value, the help's left text and its description. "version" has no left text, so it prints no
// line of its own; the text of "help" names it instead.
constexpr Option kOptions[] = {
    {"settings", nullptr, "file", "--settings FILE", "the run's choices,\nline after line"},
    {"check", "c", nullptr, "--check", "check and exit"},
    {"help", "h", nullptr, "--help, --version", nullptr},
    {"version", nullptr, nullptr, nullptr, nullptr},
};

} // namespace

class TestCommandLineTable : public QObject {
    Q_OBJECT
private slots:
    void helpListsTheOptionsInOneColumn();
    void parserTakesEveryOption_data();
    void parserTakesEveryOption();
};

// With no column given, "--settings FILE" sets the width: 15 characters between two spaces on each
// side, so descriptions start after 19. "--help, --version" has 17 characters but no description,
// so it does not widen the column. With 9 given, descriptions start after 13.
void TestCommandLineTable::helpListsTheOptionsInOneColumn()
{
    // The column follows the widest option that has a text; a line of options alone, and an
    // option it names, set nothing.
    QCOMPARE(CommandLineTable::optionLines(kOptions),
             QStringLiteral("  --settings FILE  the run's choices,\n"
                            "                   line after line\n"
                            "  --check          check and exit\n"
                            "  --help, --version\n"));
    constexpr Exit exits[] = {{0, "stopped"}, {2, "bad settings"}};
    QCOMPARE(CommandLineTable::exitLine(exits),
             QStringLiteral("Exit: 0 stopped, 2 bad settings.\n"));

    // A column given: an option wider than it stands out, and its further lines keep to it.
    QCOMPARE(CommandLineTable::optionLines(kOptions, 9),
             QStringLiteral("  --settings FILE  the run's choices,\n"
                            "             line after line\n"
                            "  --check    check and exit\n"
                            "  --help, --version\n"));
    // The third field breaks the line before its exit: the comma stays at the line's end and the
    // newline takes the place of the space.
    constexpr Exit twoLines[] = {{0, "stopped"}, {1, "failed"}, {2, "bad settings", true}};
    QCOMPARE(CommandLineTable::exitLine(twoLines),
             QStringLiteral("Exit: 0 stopped, 1 failed,\n2 bad settings.\n"));
}

void TestCommandLineTable::parserTakesEveryOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("value");

    QTest::newRow("a value") << QStringList{"--settings", "a.conf"} << "settings"
                             << "a.conf";
    // The alias is given, but the option is looked up by its long name.
    QTest::newRow("an alias") << QStringList{"-c"} << "check"
                              << "";
    QTest::newRow("not listed apart") << QStringList{"--version"} << "version"
                                      << "";
}

void TestCommandLineTable::parserTakesEveryOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, set);
    QFETCH(QString, value);
    QCommandLineParser parser;
    CommandLineTable::addOptions(parser, kOptions);
    // parse() returns false on an error where process() would end the test program. It skips the
    // first element as the program's name, so one has to be put in front.
    QVERIFY2(parser.parse(QStringList{"program"} + arguments), qPrintable(parser.errorText()));
    QVERIFY(parser.isSet(set));
    QCOMPARE(parser.value(set), value);
}

QTEST_GUILESS_MAIN(TestCommandLineTable)
#include "tst_commandlinetable.moc"
