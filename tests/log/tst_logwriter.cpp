// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "LoggerRig.h"
#include "SlowDisk.h"
#include "log/LogWriter.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QStringList kRanges{"Type K",   "Not Used", "Not Used", "Not Used",
                          "Not Used", "Not Used", "Not Used", "Not Used"};

std::array<QByteArray, kChannelCount> reading(int n)
{
    std::array<QByteArray, kChannelCount> values;
    values[0] = QByteArray::number(n);
    return values;
}

// Two runs, handed over as fast as they come: what the writer must write in this order.
template <typename Log> void twoRuns(Log &log)
{
    log.appendStartBlock("first", kRanges);
    for (int i = 0; i < 50; ++i)
        log.appendDataRow("12/18/2026", "09:00", reading(i));
    log.appendStopLine("first");
    log.appendStartBlock("second", kRanges);
    for (int i = 50; i < 70; ++i)
        log.appendDataRow("12/18/2026", "09:01", reading(i));
    log.appendStopLine("second");
}

} // namespace

// The log writer's thread: everything in the order it was handed over, outcomes too.
class TestLogWriter : public QObject {
    Q_OBJECT
private slots:
    void linesAndOutcomesInTheOrderHandedOver();
    void noStopLineAfterAStartBlockNoFileTook();
    void writerGoesWhileTheDiskHangs();
};

void TestLogWriter::linesAndOutcomesInTheOrderHandedOver()
{
    const LogFolder folder;
    QVERIFY_LOG_FOLDER(folder);
    const auto path = [&](const QString &name) { return folder.filePath(name); };
    // Each operation takes a little while, so that the queue fills behind it.
    SlowDisk disk({}, 2ms);
    LogWriter writer(path("data/8018.txt"), path("backup/8018.bak"));
    disk.install(writer);
    std::vector<LogWriter::Outcome> outcomes;
    connect(&writer, &LogWriter::done, this,
            [&](const LogWriter::Outcome &outcome) { outcomes.push_back(outcome); });
    twoRuns(writer);
    QVERIFY(writer.waitingLines() > 0);
    QVERIFY(writer.waitUntilDone(30s));
    QCOMPARE(writer.waitingLines(), 0);

    LogFiles direct(path("direct/8018.txt"), path("direct/8018.bak"));
    twoRuns(direct);
    QCOMPARE(readAll(path("data/8018.txt")), readAll(path("direct/8018.txt")));
    QCOMPARE(readAll(path("backup/8018.bak")), readAll(path("direct/8018.txt")));

    QCOMPARE(outcomes.size(), size_t(1 + 50 + 1 + 1 + 20 + 1));
    for (size_t i = 1; i < outcomes.size(); ++i)
        QVERIFY(outcomes[i].id > outcomes[i - 1].id);
    QCOMPARE(outcomes.front().operation, LogWriter::Operation::StartBlock);
    QCOMPARE(outcomes[51].operation, LogWriter::Operation::StopLine);
    for (const LogWriter::Outcome &outcome : outcomes)
        QVERIFY(outcome.result.allWritten());
}

void TestLogWriter::noStopLineAfterAStartBlockNoFileTook()
{
    const LogFolder folder;
    QVERIFY_LOG_FOLDER(folder);
    const auto path = [&](const QString &name) { return folder.filePath(name); };
    // Files where both folders should be: neither file takes the start block.
    writeAll(path("data"), "in the way");
    writeAll(path("backup"), "in the way");
    LogWriter writer(path("data/8018.txt"), path("backup/8018.bak"));
    LogWriteResult start;
    connect(&writer, &LogWriter::done, this, [&](const LogWriter::Outcome &outcome) {
        if (outcome.operation == LogWriter::Operation::StartBlock)
            start = outcome.result;
    });
    const quint64 id = writer.appendStartBlock("test", kRanges);
    QVERIFY(writer.waitUntilDone(10s, id));
    QVERIFY(!start.anyWritten());

    // The folders are fine again by the time the stop line comes: it still has no run.
    QVERIFY(QFile::remove(path("data")) && QFile::remove(path("backup")));
    writer.appendStopLine("test");
    QVERIFY(writer.waitUntilDone(10s));
    QVERIFY(!QFile::exists(path("data/8018.txt")));
    QVERIFY(!QFile::exists(path("backup/8018.bak")));
}

void TestLogWriter::writerGoesWhileTheDiskHangs()
{
    const LogFolder folder;
    QVERIFY_LOG_FOLDER(folder);
    const auto path = [&](const QString &name) { return folder.filePath(name); };
    SlowDisk disk({SlowDisk::kHang});
    auto writer = std::make_unique<LogWriter>(path("data/8018.txt"), path("backup/8018.bak"));
    disk.install(*writer);
    writer->appendStartBlock("test", kRanges);
    writer->appendDataRow("12/18/2026", "09:00", reading(1));
    QVERIFY(disk.waitUntilHolding(0, 10s));
    QVERIFY(!writer->waitUntilDone(100ms));
    QCOMPARE(writer->waitingLines(), 4);
    // Gone at once; the start block stuck in the disk is finished by the thread alone,
    // and nothing after it is begun.
    writer.reset();
    disk.release();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("backup/8018.bak")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dataRowsOf(readAll(path("backup/8018.bak"))).size(), 0, 10000);
    QCOMPARE(disk.begun(), 1);
}

QTEST_GUILESS_MAIN(TestLogWriter)
#include "tst_logwriter.moc"
