// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "LoggerRig.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"

#include <QTest>

// What the logger writes, read back by the viewer's reading library: the files' format
// has one definition, and this ties the writer and the reader to it.
class TestRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void readerGetsBackEveryField();
};

namespace {

struct WrittenRow {
    QByteArray stamp;
    std::array<QByteArray, kChannelCount> readings;
};

struct WrittenRun {
    QString name;
    std::array<QString, kChannelCount> ranges;
    QList<WrittenRow> rows;
    bool stopped = false;
};

} // namespace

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
        rig.click();
        QVERIFY(rig.running());
        for (int n = 1; n <= 3; ++n) {
            QVERIFY(rig.runUntilRows(rig.rows() + 1));
            const LoggerState &state = rig.logger.state();
            run.rows.append(
                {rig.dataLines().constLast().left(LogFormat::kStampLength), state.Reading});
        }
        if (run.stopped)
            rig.click();
    }
    QCOMPARE(rig.backup(), rig.data());

    for (const QString &path : {rig.dataPath(), rig.backupPath()}) {
        const LogScanner::Result scan = LogScanner::scanFile(path);
        QVERIFY2(scan.error.isEmpty(), qPrintable(scan.error));
        QCOMPARE(scan.skippedOutsideRuns, 0);
        QCOMPARE(scan.size, rig.data().size());
        QCOMPARE(scan.runs.size(), written.size());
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
                    const bool used = run.ranges[c] != QLatin1String(LogFormat::kNotUsed);
                    // A channel not in use is scanned too, but its field stays empty.
                    const QByteArray expected = used ? run.rows[i].readings[c] : QByteArray();
                    QVERIFY(!used || !expected.isEmpty());
                    QCOMPARE(data.rows[i].readings[c], expected);
                }
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_roundtrip.moc"
