// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "settings/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks the parser for "key = value" settings text against tables of accepted and refused input.
// Accepted text is compared as a flat list of key, value and line number, refused text by the
// start of its message, which names the file, line and key. Parsing does not judge key names: that
// is a separate call made on the parsed settings. Reading from disk is tried on a missing path
// first and then, with the same object, on a real file. Qt Test calls each _data slot first and
// then the slot of the same name once per row.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void readsKeysAndValues_data();
    void readsKeysAndValues();
    void refusesWrongLines_data();
    void refusesWrongLines();
    void refusesUnknownKeys();
    void refusesUnreadableFile();
};

void TestSettingsFile::readsKeysAndValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected"); // key, value, line: three per setting

    QTest::newRow("plain") << QByteArray("port = Com1\nrate = 10 second\n")
                           << QStringList{"port", "Com1", "1", "rate", "10 second", "2"};
    QTest::newRow("comments and blanks keep the line numbers")
        << QByteArray("# the furnace\n\n   # indented comment\ntest = Furnace 3\n")
        << QStringList{"test", "Furnace 3", "4"};
    // In the first line the two spaces inside "two  words" stay while those at either end go. In
    // the second, tabs around the key and the value are dropped just like spaces.
    QTest::newRow("inner spaces kept, outer dropped, no spaces around =")
        << QByteArray("test=  two  words  \n\tdata\t=\t/var/lib/a b.log\t\n")
        << QStringList{"test", "two  words", "1", "data", "/var/lib/a b.log", "2"};
    QTest::newRow("empty value") << QByteArray("test =\n") << QStringList{"test", "", "1"};
    // Only the first = splits the line, so --on=1 stays whole. The # in x#2 follows a letter
    // without a space and therefore starts no comment, unlike the one in the "trailing comment"
    // row of the refused lines.
    QTest::newRow("= and # inside a value")
        << QByteArray("on-alarm = /bin/relay --on=1 x#2\n")
        << QStringList{"on-alarm", "/bin/relay --on=1 x#2", "1"};
    // The CR must not end up in the value "Com2", and a last line without a newline still counts
    // as a line.
    QTest::newRow("CR LF lines, no last newline")
        << QByteArray("port = Com2\r\nrate = 1 minute")
        << QStringList{"port", "Com2", "1", "rate", "1 minute", "2"};
    QTest::newRow("UTF-8") << QByteArray("test = Ofen \xc3\xbc\n")
                           << QStringList{"test", QString::fromUtf8("Ofen \xc3\xbc"), "1"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestSettingsFile::readsKeysAndValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    SettingsFile file;
    QString error;
    QVERIFY2(file.parse(QStringLiteral("a.conf"), text, &error), qPrintable(error));
    QStringList got;
    for (const SettingsFile::Setting &setting : file.settings())
        got << setting.key << setting.value << QString::number(setting.line);
    QCOMPARE(got, expected);
    // The empty file row expects no settings, and first() must not be called on an empty list.
    if (!expected.isEmpty()) {
        // QVERIFY leaves the slot when nothing is found, so the next line does not dereference an
        // empty result.
        QVERIFY(file.find(expected.first()));
        QCOMPARE(file.find(expected.first())->value, expected.at(1));
    }
    QVERIFY(!file.find(QStringLiteral("absent")));
}

void TestSettingsFile::refusesWrongLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // the message's start: file, line, key

    QTest::newRow("duplicate key") << QByteArray("port = Com1\n# x\nport = Com2\n")
                                   << "a.conf, line 3, \"port\": given again (first on line 1)";
    QTest::newRow("a line without =")
        << QByteArray("rate = 1 hour\nport Com1\n")
        << "a.conf, line 2, \"port Com1\": not a \"key = value\" line";
    QTest::newRow("no key before =")
        << QByteArray("\n = Com1\n") << "a.conf, line 2, \"\": not a \"key = value\" line";
    QTest::newRow("a key of two words")
        << QByteArray("sample rate = 1 hour\n")
        << "a.conf, line 1, \"sample rate\": not a \"key = value\" line";
    QTest::newRow("trailing comment") << QByteArray("rate = 1 hour # slow furnace\n")
                                      << "a.conf, line 1, \"rate\": a # comment after the value";
    // A # right after the = is refused too, rather than read as an empty value with a comment
    // behind it.
    QTest::newRow("a value that is a comment")
        << QByteArray("test = #3\n") << "a.conf, line 1, \"test\": a # comment after the value";
}

void TestSettingsFile::refusesWrongLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    SettingsFile file;
    QString error;
    QVERIFY(!file.parse(QStringLiteral("a.conf"), text, &error));
    QVERIFY2(error.startsWith(expected), qPrintable(error));
}

void TestSettingsFile::refusesUnknownKeys()
{
    SettingsFile file;
    QString error;
    QVERIFY(file.parse(QStringLiteral("a.conf"), "port = Com1\n\nrat = 1 hour\n", &error));
    QVERIFY(file.onlyKnownKeys({QStringLiteral("port"), QStringLiteral("rate")}, &error) == false);
    QVERIFY2(error.startsWith(QStringLiteral("a.conf, line 3, \"rat\": not a setting; the "
                                             "settings are port, rate")),
             qPrintable(error));
    // The same parsed settings pass once the list contains rat, so the refusal came from the list
    // alone.
    QVERIFY(file.onlyKnownKeys({QStringLiteral("port"), QStringLiteral("rat")}, &error));
}

void TestSettingsFile::refusesUnreadableFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("absent.conf"));
    SettingsFile file;
    QString error;
    QVERIFY(!file.read(path, &error));
    QVERIFY2(error.contains(path), qPrintable(error));

    QFile written(folder.filePath(QStringLiteral("r.conf")));
    QVERIFY(written.open(QIODevice::WriteOnly));
    // 13 characters and the newline make 14 bytes.
    QCOMPARE(written.write("rate = 1 hour\n"), qint64(14));
    // Closing writes out what QFile still buffers, which read() needs to find in the file.
    written.close();
    QVERIFY2(file.read(written.fileName(), &error), qPrintable(error));
    QCOMPARE(file.path(), written.fileName());
    QCOMPARE(file.settings().size(), qsizetype(1));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
