// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "LoggerRig.h"
#ifdef TC8018_ROUNDTRIP_PUBLISHER // the publisher is not built for Windows
#include "MqttBroker.h"
#include "MqttSubscriber.h"
#include "publish/MqttClient.h"
#include "publish/Publisher.h"
#endif
#include "viewlog/LogFollower.h"
#include "viewlog/LogLines.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// What the logger writes, read back by every reader of the files: the scan, the run's
// parser, the follower of a growing run and the publisher's payloads. The files' format
// has one definition, and this ties the writer and the readers to it.
class TestRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void readerGetsBackEveryField();
};

namespace {

// What one finished row should read back as. The readings are kept for all channels, used or not,
// so comparisons go through readingAsWritten(), which blanks the unused ones.
struct WrittenRow {
    QByteArray stamp;
    std::array<QByteArray, kChannelCount> readings;
};

// The expectation every reader is held to: name and ranges are chosen by the test, rows are
// collected by appendRows() as the logger writes them, and stopped says whether the run gets its
// closing click.
struct WrittenRun {
    QString name;
    std::array<QString, kChannelCount> ranges;
    QList<WrittenRow> rows;
    bool stopped = false;
};

bool inUse(const WrittenRun &run, int channel)
{
    return run.ranges[size_t(channel)] != QLatin1String(LogFormat::kNotUsed);
}

// A channel not in use is scanned too, but its field stays empty.
QByteArray readingAsWritten(const WrittenRun &run, int row, int channel)
{
    return inUse(run, channel) ? run.rows[row].readings[size_t(channel)] : QByteArray();
}

// Being a plain function, it can leave nothing but itself when a QVERIFY fails; the calling test
// goes on unless it asks QTest::currentTestFailed().
void appendRows(LoggerRig &rig, WrittenRun &run, int rows)
{
    for (int n = 1; n <= rows; ++n) {
        // One row at a time, because the logger's state holds a single set of readings: they have
        // to be copied before the next row replaces them.
        QVERIFY(rig.runUntilRows(rig.rows() + 1));
        run.rows.append({rig.dataLines().constLast().left(LogFormat::kStampLength),
                         rig.logger.state().Reading});
    }
}

#ifdef TC8018_ROUNDTRIP_PUBLISHER
// The rows of the runs as the publisher sends them, in file order, from a broker of the
// test's own.
void verifyPayloads(const QString &path, const QList<WrittenRun> &written)
{
    MqttBroker broker;
    MqttSubscriber subscriber(broker.port(), QStringLiteral("tc8018/#"));
    QString error;
    // The && starts the subscriber once the broker is up, and leaves in error the text of
    // whichever of the two failed.
    QVERIFY2(broker.start(&error) && subscriber.start(&error), qPrintable(error));
    // A fresh folder for the state file, so no position from an earlier publisher can shorten what
    // is sent; the test expects the rows from the very start of the file.
    QTemporaryDir state;
    MqttClient::Options options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = broker.port();
    options.clientId = QStringLiteral("roundtrip");
    MqttClient client(options);
    Publisher::Settings settings;
    settings.path = path;
    settings.loggerId = QStringLiteral("oven-1");
    settings.topicBase = QStringLiteral("tc8018/oven-1");
    settings.statePath = state.filePath(QStringLiteral("state"));
    Publisher publisher(settings, &client);
    QSignalSpy finished(&publisher, &Publisher::finished);
    publisher.start();
    qsizetype rows = 0;
    for (const WrittenRun &run : written)
        rows += run.rows.size();
    // Spins the event loop until the count matches, for at most 30 seconds. The caller passes runs
    // of 3 and 5 rows, so 8 payloads are due.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloadsOn(QStringLiteral("/row")).size(), rows, 30000);
    QVERIFY(finished.isEmpty());

    const QList<QByteArray> payloads = subscriber.payloadsOn(QStringLiteral("/row"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Runs on across both runs without a reset, since payloads come in file order: with 3 rows in
    // the first run, the second run's first row is payload 3.
    qsizetype next = 0;
    for (const WrittenRun &run : written) {
        for (int i = 0; i < run.rows.size(); ++i) {
            const QJsonObject row = QJsonDocument::fromJson(payloads[next++]).object();
            QCOMPARE(row["run"]["test"].toString(), run.name);
            // JSON carries the offset as a double, which is exact for whole numbers up to 2^53. It
            // must point at the first byte of the row's line, where the stamp and its comma stand.
            const qint64 offset = qint64(row["file"]["offset"].toDouble());
            QVERIFY(bytes.mid(offset).startsWith(run.rows[i].stamp + ','));
            // Sixteen characters reach as far as the minute, as in 2026-12-18T10:00; whatever
            // follows in the payload's time is left uncompared.
            QCOMPARE(row["time"].toString().left(16), LogLines::isoMinute(run.rows[i].stamp));
            const QJsonArray channels = row["channels"].toArray();
            int seen = 0;
            for (int c = 0; c < kChannelCount; ++c) {
                if (!inUse(run, c))
                    continue;
                // The payload lists channels in use and skips the others, so its index falls
                // behind the channel number: in the first run channels 0, 2, 4, 5 and 7 are
                // entries 0 to 4.
                const QJsonObject channel = channels[seen++].toObject();
                QCOMPARE(channel["name"].toString(), QStringLiteral("Vin %1").arg(c));
                QCOMPARE(channel["range"].toString(), run.ranges[size_t(c)]);
                QCOMPARE(channel["text"].toString(),
                         QString::fromLatin1(readingAsWritten(run, i, c)));
            }
            // Catches an entry too many, such as one sent for an unused channel at the end, which
            // the loop above would not look at.
            QCOMPARE(channels.size(), seen);
        }
    }
}

#endif

} // namespace

// Works in stages that build on each other: two runs are written, both files are scanned and
// parsed, the open run grows and is followed, and last the publisher reads the grown file. Each
// stage compares with the same list of written runs.
void TestRoundTrip::readerGetsBackEveryField()
{
    LoggerRig rig;
    QVERIFY_LOG_FOLDER(rig);

    // A closed run, with a name beyond ASCII and a typed range text holding a comma,
    // then a run still open, as the viewer finds it while the logger runs.
    QList<WrittenRun> written(2);
    written[0].name = QString::fromUtf8("Ofen 2, Prüfung");
    written[0].ranges = {"Type K",  "Not Used", "+/- 1V",   "Not Used",
                         "0,5 bar", "Type J",   "Not Used", "+/- 20mA"};
    written[0].stopped = true;
    written[1].name = QStringLiteral("furnace 3");
    written[1].ranges = {"Not Used", "Type T",   "Not Used", "Not Used",
                         "Not Used", "Not Used", "+/- 50mV", "Not Used"};

    for (WrittenRun &run : written) {
        rig.window.name = run.name;
        rig.window.ranges = run.ranges;
        // The name and ranges must be in the window before this click, which starts the run. The
        // same click later stops it, so the second run, which gets no second click, stays open.
        rig.click();
        QVERIFY(rig.running());
        appendRows(rig, run, 3);
        if (QTest::currentTestFailed())
            return;
        if (run.stopped)
            rig.click();
    }
    // Both files hold the same bytes here, which lets the loop below measure either path against
    // the data file's size.
    QCOMPARE(rig.backup(), rig.data());

    qint64 scannedEnd = 0;
    for (const QString &path : {rig.dataPath(), rig.backupPath()}) {
        const LogScanner::Result scan = LogScanner::scanFile(path);
        QVERIFY2(scan.error.isEmpty(), qPrintable(scan.error));
        QCOMPARE(scan.skippedOutsideRuns, 0);
        QCOMPARE(scan.size, rig.data().size());
        QCOMPARE(scan.runs.size(), written.size());
        // Where the follower will start. The value left over is the backup's, equal to the data
        // file's because both scans were compared with the same size.
        scannedEnd = scan.size;
        for (int r = 0; r < written.size(); ++r) {
            const WrittenRun &run = written[r];
            const RunSummary &summary = scan.runs[r];
            QCOMPARE(summary.testName, run.name);
            QCOMPARE(summary.ranges, QStringList(run.ranges.begin(), run.ranges.end()));
            QCOMPARE(summary.stopped, run.stopped);
            QCOMPARE(summary.skipped, 0);
            QCOMPARE(summary.rows, run.rows.size());
            QCOMPARE(summary.firstStamp, run.rows.constFirst().stamp);
            QCOMPARE(summary.lastStamp, run.rows.constLast().stamp);

            QString error;
            const RunData data = RunParser::readRun(path, summary, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(data.rows.size(), run.rows.size());
            for (int i = 0; i < run.rows.size(); ++i) {
                QCOMPARE(data.rows[i].stamp, run.rows[i].stamp);
                for (int c = 0; c < kChannelCount; ++c) {
                    const QByteArray expected = readingAsWritten(run, i, c);
                    // Without this, a used channel whose reading was never captured would compare
                    // empty with empty and pass.
                    QVERIFY(!inUse(run, c) || !expected.isEmpty());
                    QCOMPARE(data.rows[i].readings[c], expected);
                }
            }
        }
    }

    // The open run grows; the follower hands on the lines appended since the scan, and the
    // followed run's parser takes its new rows.
    LogScanner scanner;
    QString error;
    QVERIFY(scanner.feedFile(rig.dataPath(), &error));
    // A copy, taken before the scanner is fed the new lines, so the parser starts from the run as
    // it stood with 3 rows.
    const RunSummary open = scanner.runs().constLast();
    WrittenRun &growing = written.last();
    const qsizetype rowsBefore = growing.rows.size();
    appendRows(rig, growing, 2);
    LogFollower follower(rig.dataPath(), scannedEnd);
    RunParser parser = RunParser::following(open);
    // The results are read right after check() returns, so the lines have to reach the scanner and
    // the parser during that call.
    connect(&follower, &LogFollower::linesAppended, this, [&](const QByteArray &lines) {
        scanner.feed(lines);
        LogLines::forEachLine(
            lines, [&](const char *line, qsizetype size) { parser.feedLine(line, size); });
    });
    follower.check();
    QCOMPARE(follower.offset(), qint64(rig.data().size()));
    QCOMPARE(scanner.runs().constLast().rows, growing.rows.size());
    QCOMPARE(scanner.runs().constLast().lastStamp, growing.rows.constLast().stamp);
    // The scanner counts the whole run, 5 rows, while the parser was set up after the first 3 and
    // holds the 2 new ones; its row 0 is therefore row 3 of the written run.
    QCOMPARE(parser.data().rows.size(), growing.rows.size() - rowsBefore);
    for (int i = 0; i < parser.data().rows.size(); ++i) {
        QCOMPARE(parser.data().rows[i].stamp, growing.rows[rowsBefore + i].stamp);
        for (int c = 0; c < kChannelCount; ++c)
            QCOMPARE(parser.data().rows[i].readings[c],
                     readingAsWritten(growing, rowsBefore + i, c));
    }

#ifdef TC8018_ROUNDTRIP_PUBLISHER
    verifyPayloads(rig.dataPath(), written);
#endif
}

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
