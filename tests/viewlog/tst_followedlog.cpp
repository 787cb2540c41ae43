// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// A log followed as it grows: the follower's appended bytes, a file renamed over, and the followed
// log's runs, held lines and changes.

#include "ViewLogFiles.h"
#include "log/FileAppend.h"
#include "viewlog/BlockReader.h"
#include "viewlog/FollowedLog.h"
#include "viewlog/LogFollower.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogScanner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

class TestFollowedLog : public QObject, ViewLogFiles {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void followerReadsOnlyAppendedBytes();
    void followerSeesAFileRenamedOver();
    void followedLogTakesAppendedLinesIntoItsRuns();
    void followedLogLeavesLinesToItsOwner();
    void followedLogTellsAChangeOnce_data();
    void followedLogTellsAChangeOnce();
};

void TestFollowedLog::followerReadsOnlyAppendedBytes()
{
    const QByteArray start = block("a", "12/18/2026,09:05,+0025.1,,,,,,,\r\n", false);
    const QString path = write(start);
    LogFollower follower(path, start.size());
    QSignalSpy appended(&follower, &LogFollower::linesAppended);
    follower.start();

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("12/18/2026,09:06,+00");
    file.flush();
    QVERIFY(!appended.wait(1200)); // half a line is not handed on
    const QByteArray rest = "25.2,,,,,,,\r\n";
    file.write(rest);
    file.flush();
    QVERIFY(appended.wait(10000));
    QCOMPARE(appended.takeFirst().at(0).toByteArray(), "12/18/2026,09:06,+0025.2,,,,,,,\r\n");
    QCOMPARE(follower.offset(), start.size() + 33);
    // Reads began at the old end of the file: never the bytes it already had.
    QVERIFY(follower.bytesRead() < 2 * 33);

    file.resize(10);
    QSignalSpy shrank(&follower, &LogFollower::fileShrank);
    QVERIFY(shrank.wait(10000));
}

void TestFollowedLog::followerSeesAFileRenamedOver()
{
#ifndef Q_OS_UNIX
    QSKIP("Files are told apart by their device and inode number, which Windows lacks here");
#endif
    const QByteArray start = block("old", "12/18/2026,09:05,+0025.1,,,,,,,\r\n", false);
    const QString path = write(start);
    LogFollower follower(path, start.size());
    follower.setFile(LogInput::identityOf(path));
    QSignalSpy replaced(&follower, &LogFollower::fileReplaced);
    QSignalSpy appended(&follower, &LogFollower::linesAppended);
    follower.start();
    // A longer file renamed over the followed one, as editors and rotation tools do: its
    // bytes past the old end are not the old run's rows.
    const QString other = write(block("new", "12/19/2026,10:00,+0030.0,,,,,,,\r\n"
                                             "12/19/2026,10:01,+0030.0,,,,,,,\r\n"));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(other, path));
    QVERIFY(replaced.wait(2000));
    QCOMPARE(appended.size(), 0);
}

void TestFollowedLog::followedLogTakesAppendedLinesIntoItsRuns()
{
    const QByteArray r1 = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    const QByteArray r2 = "12/18/2026,09:06,+0025.2,,,,,,,\r\n";
    const QString path = write(block("a", r1, false));
    LogScanner scanner;
    const LogScanner::Result scan = LogScanner::scanFile(path, {}, &scanner);
    FollowedLog log(path);
    log.followOn(scanner, scan.file);
    // The runs as each batch of lines finds them: the lines are in them already.
    QStringList seen;
    connect(&log, &FollowedLog::linesAppended, this,
            [&] { seen << describeAll(log.runs()).join(QLatin1Char('|')); });

    QVERIFY(appendToFile(path, r2 + "12/18/2026,09:0").ok);
    QVERIFY(log.check());
    QVERIFY(appendToFile(path, "7,+0025.3,,,,,,,\r\nStop,a\r\n" + block("b", r1, false)).ok);
    QVERIFY(log.check());
    QCOMPARE(seen, (QStringList{"a 2 open 0 12/18/2026,09:05..12/18/2026,09:06",
                                "a 3 stopped 0 12/18/2026,09:05..12/18/2026,09:07|"
                                "b 1 open 0 12/18/2026,09:05..12/18/2026,09:05"}));
    QCOMPARE(log.offset(), QFileInfo(path).size());
}

void TestFollowedLog::followedLogLeavesLinesToItsOwner()
{
    // Runs found up to an offset; a line read after it reaches them once it is taken.
    const QByteArray r1 = "12/18/2026,09:05,+0025.1,,,,,,,\r\n";
    const QByteArray before = block("a", r1) + block("b", "", false);
    const QString path = write(before + r1);
    FollowedLog log(path);
    int events = 0;
    QString error;
    QVERIFY(log.followFrom(
        before.size(), [&](const BlockReader::Event &) { ++events; }, &error));
    QCOMPARE(events, 8); // a's five lines, b's start, header and range
    QCOMPARE(describe(log.scanner().current()), "b 0 open 0 ..");
    QVERIFY(log.scanner().inRun());

    QSignalSpy appended(&log, &FollowedLog::linesAppended);
    QVERIFY(log.check());
    QCOMPARE(appended.size(), 1);
    QCOMPARE(appended.at(0).at(0).toByteArray(), r1);
    QCOMPARE(log.scanner().current().rows, 0);
    FollowedLog::Ahead ahead =
        log.lineAhead(r1.constData(), r1.size() - 2, before.size(), before.size() + r1.size());
    QCOMPARE(ahead.event.kind, BlockReader::Kind::Row);
    QCOMPARE(ahead.runs.current().firstStamp, "12/18/2026,09:05");
    QCOMPARE(log.scanner().current().rows, 0); // not taken yet: read again when it must be
    log.take(std::move(ahead));
    QCOMPARE(log.scanner().current().rows, 1);

    QVERIFY(QFile::remove(path));
    QVERIFY(!log.check(&error));
    QVERIFY(!error.isEmpty());
}

void TestFollowedLog::followedLogTellsAChangeOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("lookForRewrites"); // as the publisher follows, not the viewer
    QTest::addColumn<FollowedLog::Change>("told");
    QTest::newRow("cut short") << "cut" << false << FollowedLog::Change::Shortened;
    QTest::newRow("cut short, looked at") << "cut" << true << FollowedLog::Change::Shortened;
#ifdef Q_OS_UNIX
    QTest::newRow("another file renamed over it")
        << "renamed" << false << FollowedLog::Change::Replaced;
#endif
    QTest::newRow("truncated and written again beyond the end read")
        << "rewritten" << true << FollowedLog::Change::Rewritten;
}

void TestFollowedLog::followedLogTellsAChangeOnce()
{
    QFETCH(QString, change);
    QFETCH(bool, lookForRewrites);
    QFETCH(FollowedLog::Change, told);
    const QByteArray start = block("old", "12/18/2026,09:05,+0025.1,,,,,,,\r\n", false);
    const QByteArray other = block("new", "12/19/2026,10:00,+0030.0,,,,,,,\r\n"
                                          "12/19/2026,10:01,+0030.0,,,,,,,\r\n");
    const QString path = write(start);
    FollowedLog log(path);
    log.setLookForRewrites(lookForRewrites);
    QString error;
    QVERIFY2(log.followFrom(start.size(), {}, &error), qPrintable(error));
    QSignalSpy changed(&log, &FollowedLog::changed);
    QSignalSpy appended(&log, &FollowedLog::linesAppended);
    if (change == "cut") {
        QFile file(path);
        QVERIFY(file.resize(10));
    } else if (change == "renamed") {
        const QString replacement = write(other);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(replacement, path));
    } else {
        writeAll(path, other);
    }
    QVERIFY(log.check());
    QCOMPARE(changed.size(), 0); // not from inside the look
    // Nothing more is read from a file that is no longer the one followed.
    QVERIFY(appendToFile(path, "12/19/2026,10:02,+0030.0,,,,,,,\r\n").ok);
    QVERIFY(log.check());
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<FollowedLog::Change>(), told);
    QCOMPARE(appended.size(), 0);
    QCoreApplication::processEvents(); // a second tell would be waiting by now
    QCOMPARE(changed.size(), 1);
}

QTEST_GUILESS_MAIN(TestFollowedLog)
#include "tst_followedlog.moc"
