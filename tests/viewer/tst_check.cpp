// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "OldViewerSettings.h"
#include "TestFiles.h"
#include "alarm/AlarmSettings.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the viewer program as a child process on small temporary log files and compares its exit
// code, text output and image files with fixed expectations. The tests share one path: write a log
// and usually a limits file into a temporary directory, call view() with the arguments, then check
// the Result. A test that depends on stored settings points the child at a private configuration
// directory, which starts empty and is filled before the run. File age matters too, so some cases
// set the modification time after the log is written. These limits are the default set for the
// cases.
const QByteArray kLimits = "[Vin0]\nwarningHigh=180\ncriticalHigh=200\nhysteresis=5\n"
                           "[alarms]\nnotANumberRows=2\n";

struct Result {
    // Stays -1 unless the child ends normally, so a timeout, a failed start or a crash cannot
    // match an exit code that a test expects.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program once and blocks until it ends. With an empty configHome the child inherits the
// environment of the test, including any settings stored there; otherwise its settings lookup is
// confined to the given directory.
Result view(const QStringList &arguments, const QString &configHome = QString())
{
    QProcess process;
    if (!configHome.isEmpty()) {
        // Start from the full system environment, because setProcessEnvironment replaces
        // everything: the child would otherwise lose variables such as its library and platform
        // settings.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", configHome);
        process.setProcessEnvironment(env);
    }
    process.start(TC8018_VIEW, arguments);
    // Also false when the program could not be started; the default Result then reports code -1
    // with empty output.
    if (!process.waitForFinished(30000))
        return {};
    // After a crash exitCode() is not meaningful, so the exit status is asked first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

// tc8018-view --check and --alarms, the program itself on small files.
class TestCheck : public QObject {
    Q_OBJECT
private slots:
    void exitCodes_data();
    void exitCodes();
    void alarmsListing();
    void repeatedHourTimes();
    void imageDrawsTheLimits();
};

// Each row gives the log, an option, whether the log is aged by three hours, the exit code and the
// start of the output line. The codes follow the monitoring plugin convention: 0 OK, 1 WARNING, 2
// CRITICAL, 3 UNKNOWN. Text after the bar is performance data, where ~:180 means a range with no
// lower end up to 180.
void TestCheck::exitCodes_data()
{
    QTest::addColumn<QByteArray>("file");
    // Either a real option for the program (--run, --color) or a marker that exitCodes() turns
    // into a different limits file or argument list. A new real option must be added to the test
    // there, or it is dropped.
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("fileIsOld");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");

    // Rows are a minute apart from 09:10, so two values end at 09:11. The last argument decides
    // whether the run is expected to be reported as stopped.
    const QByteArray calm = typeKRun("calm", {"+0150.0", "+0160.0"}, true);
    QTest::newRow("inside the limits")
        << calm << QStringList() << false << 0
        << "OK - run 1 \"calm\": 2 rows to 2026-12-18 09:11, no active alarm, stopped "
           "| 'Vin 0'=160;~:180;~:200";
    QTest::newRow("above the warning limit")
        << typeKRun("warm", {"+0150.0", "+0190.0"}, true) << QStringList() << false << 1
        << "WARNING - run 1 \"warm\": Vin 0 warning high: 190 °C above 180 °C since "
           "2026-12-18 09:11, stopped | 'Vin 0'=190;~:180;~:200";
    // 210 is over both 200 and 180, so both alarms are listed, critical first, and the exit code
    // is 2.
    QTest::newRow("above the critical limit, the worst level counts")
        << typeKRun("hot", {"+0210.0"}, true) << QStringList() << false << 2
        << "CRITICAL - run 1 \"hot\": Vin 0 critical high: 210 °C above 200 °C since 2026-12-18 "
           "09:10; Vin 0 warning high: 210 °C above 180 °C since 2026-12-18 09:10, stopped "
           "| 'Vin 0'=210;~:180;~:200";
    // With a hysteresis of 5 the warning ends only below 175; 170 at 09:11 is low enough, and the
    // performance data carries that latest value rather than the peak of 190.
    QTest::newRow("an alarm that ended is no longer one")
        << typeKRun("was warm", {"+0190.0", "+0170.0"}, true) << QStringList() << false << 0
        << "OK - run 1 \"was warm\": 2 rows to 2026-12-18 09:11, no active alarm (1 earlier "
           "alarm(s) ended), stopped | 'Vin 0'=170;~:180;~:200";
    QTest::newRow("a latched alarm that ended is one until acknowledged")
        << typeKRun("was warm", {"+0190.0", "+0170.0"}, true) << QStringList{"--latched"} << false
        << 1
        << "WARNING - run 1 \"was warm\": Vin 0 warning high: 190 °C above 180 °C since "
           "2026-12-18 09:10, ended 2026-12-18 09:11, latched until acknowledged, stopped";
    // kLimits asks for two unreadable rows in succession: 09:11 is the first, so the alarm starts
    // at 09:12. The performance data then shows U in place of a value.
    QTest::newRow("not a number")
        << typeKRun("open", {"+0150.0", "", "-9999.9x"}, true) << QStringList() << false << 2
        << "CRITICAL - run 1 \"open\": Vin 0 not a number since 2026-12-18 09:12, stopped "
           "| 'Vin 0'=U;~:180;~:200";
    QTest::newRow("the last run by default, --run for another")
        << typeKRun("hot", {"+0210.0"}, true) + calm << QStringList{"--run", "2"} << false << 0
        << "OK - run 2 \"calm\": 2 rows to 2026-12-18 09:11, no active alarm, stopped "
           "| 'Vin 0'=160;~:180;~:200";
    // The expected text stops at "checked " because what follows depends on when the test runs.
    QTest::newRow("an open last run that stopped growing")
        << typeKRun("left", {"+0150.0", "+0150.0"}, false) << QStringList() << true << 2
        << "CRITICAL - run 1 \"left\": run has no new row since 2026-12-18 09:11; checked ";
    QTest::newRow("a stopped run never goes stale")
        << calm << QStringList() << true << 0 << "OK - run 1 \"calm\"";
    QTest::newRow("an open run that is not the last is not followed")
        << typeKRun("crashed", {"+0150.0"}, false) + calm << QStringList{"--run", "1"} << true << 0
        << "OK - run 1 \"crashed\": 1 rows to 2026-12-18 09:10, no active alarm |";
    QTest::newRow("no such run") << calm << QStringList{"--run", "2"} << false << 3
                                 << "UNKNOWN - no run 2 in ";
    QTest::newRow("no runs") << QByteArray("hello\r\n") << QStringList() << false << 3
                             << "UNKNOWN - ";
    QTest::newRow("bad limits file")
        << calm << QStringList{"--limits"} << false << 3 << "UNKNOWN - the limits file ";
    // No limits are stored in the fresh configuration directory, so the default of three
    // unreadable rows applies: 09:11, 09:12 and 09:13, with the alarm starting at the third.
    QTest::newRow("without --limits: those kept, else the not-a-number and stale alarms")
        << typeKRun("open", {"+0150.0", "", "", ""}, false) << QStringList{"--no-limits"} << true
        << 2
        << "CRITICAL - run 1 \"open\": Vin 0 not a number since 2026-12-18 09:13; run has no new "
           "row since 2026-12-18 09:13; checked ";
    QTest::newRow("contradicting limits are refused")
        << calm << QStringList{"--contradicting"} << false << 3
        << "UNKNOWN - the limits file ";
    QTest::newRow("limits of a channel the run does not use are told")
        << calm << QStringList{"--unused"} << false << 0
        << "OK - run 1 \"calm\": 2 rows to 2026-12-18 09:11, no active alarm, stopped (the "
           "limits of Vin 3 are not judged: the run does not use that channel) | 'Vin 0'=160";
    QTest::newRow("unknown option") << calm << QStringList{"--color"} << false << 3
                                    << "UNKNOWN - Unknown option 'color'; usage: ";
}

void TestCheck::exitCodes()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, extra);
    QFETCH(bool, fileIsOld);
    QFETCH(int, code);
    QFETCH(QString, line);
    QTemporaryDir dir;
    const QString log = dir.filePath("8018.txt");
    const QString limits = dir.filePath("limits.ini");
    writeAll(log, file);
    writeAll(limits, kLimits);
    if (fileIsOld) {
        // ReadWrite keeps the content, where WriteOnly would truncate the log. The time is set
        // after the log is written, since a later write would make the file look fresh again.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600),
                              QFileDevice::FileModificationTime));
    }
    QStringList arguments{"--check", log, "--limits", limits};
    if (extra == QStringList{"--limits"})
        writeAll(limits, "[Vin0]\nwarningHigh=hot\n");
    if (extra == QStringList{"--contradicting"})
        writeAll(limits, "[Vin0]\nwarningLow=900\nwarningHigh=800\n");
    if (extra == QStringList{"--latched"})
        writeAll(limits, "[Vin0]\nwarningHigh=180\nlatch=true\n");
    if (extra == QStringList{"--unused"})
        writeAll(limits, "[Vin3]\nwarningHigh=1\n");
    if (extra == QStringList{"--no-limits"})
        arguments = QStringList{"--check", log};
    // Markers are removed only after the comparisons above have used them, so the program never
    // sees them. value(0) gives an empty string for an empty list, so rows without an option need
    // no special case.
    if (extra.value(0) != QLatin1String("--run") && extra.value(0) != QLatin1String("--color"))
        extra.clear();
    const Result result = view(arguments + extra, dir.filePath("config"));
    QCOMPARE(result.code, code);
    // Even bad limits and unknown options must be reported on standard output, in the single line
    // checked below, with nothing on the error stream.
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    const QString out = QString::fromLocal8Bit(result.out);
    QVERIFY2(out.endsWith('\n') && out.count('\n') == 1, qPrintable(out));
    // Only the start is compared, as some rows leave out a changing time or a tail they do not
    // care about.
    QVERIFY2(out.startsWith(line), qPrintable(out));
}

void TestCheck::alarmsListing()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("8018.txt");
    writeAll(log,
             typeKRun("oven, north", {"+0150.0", "+0205.0", "+0190.0", "+0170.0", "", ""}, false));
    // Traced from the six rows: 205 at 09:11 starts both alarms, 190 at 09:12 is under 195 and
    // ends the critical one, 170 at 09:13 is under 175 and ends the warning. The blanks at 09:14
    // and 09:15 raise the last alarm at 09:15, which has no end yet.
    const QByteArray expected =
        "channel,alarm,level,start,end,extreme,limit,unit,acknowledged,by\r\n"
        "Vin 0 (Type K),high,critical,2026-12-18T09:11,2026-12-18T09:12,205,200,°C,,\r\n"
        "Vin 0 (Type K),high,warning,2026-12-18T09:11,2026-12-18T09:13,205,180,°C,,\r\n"
        "Vin 0 (Type K),not a number,critical,2026-12-18T09:15,,,,°C,,\r\n";
    writeAll(dir.filePath("limits.ini"), kLimits);
    Result result = view({"--alarms", "1", log, "--limits", dir.filePath("limits.ini")},
                         dir.filePath("none"));
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out, expected);

    // Without --limits, the limits the window keeps for the file and its test name.
    const QString config = dir.filePath("config");
    {
        // This is where QSettings in the child looks once XDG_CONFIG_HOME is config. The enclosing
        // block matters: the destructor writes the settings to disk before the child reads them.
        QSettings kept(config + "/tc8018/tc8018-view.conf", QSettings::IniFormat);
        QString error;
        // Stored under the whole test name, comma included; the run is found again only if the
        // program reads the same name from the log.
        AlarmSettings::loadFile(dir.filePath("limits.ini"), &error)
            ->store(kept, log, "oven, north");
    }
    result = view({"--alarms", "1", log}, config);
    QCOMPARE(result.code, 0);
    QCOMPARE(result.out, expected);
    // None kept: the defaults, three unreadable rows for the not-a-number alarm.
    result = view({"--alarms", "1", log}, dir.filePath("empty"));
    // Two blank rows are one short of the default three, and no temperature limits apply, so just
    // the header remains.
    QCOMPARE(result.out,
             QByteArray("channel,alarm,level,start,end,extreme,limit,unit,acknowledged,by\r\n"));

    // A run that stopped growing has the no-new-row alarm, as the window shows it; an
    // acknowledgement kept by the window is listed in the last two columns.
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600),
                             QFileDevice::FileModificationTime));
    file.close();
    {
        QSettings kept(config + "/tc8018/tc8018-view.conf", QSettings::IniFormat);
        Alarm critical;
        critical.channel = 0;
        critical.kind = Alarm::Kind::High;
        critical.level = Alarm::Level::Critical;
        // Rows count from zero, so 1 is the 09:11 row. The warning starts there too; the level is
        // what tells the two alarms apart.
        critical.startRow = 1;
        // Built in local time, which the child shares through its inherited environment, so
        // 09:40:05 is listed unchanged.
        critical.ackMsecs = QDateTime(QDate(2026, 12, 18), QTime(9, 40, 5)).toMSecsSinceEpoch();
        critical.ackUser = "alice";
        keepInOldViewerSettings(kept, log, 1, critical);
    }
    result = view({"--alarms", "1", log}, config);
    QCOMPARE(result.code, 0);
    const QList<QByteArray> lines = result.out.split('\n');
    // The header, four alarms and the empty piece after the final newline. Splitting at the
    // newline leaves the carriage return on each line.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[1], "Vin 0 (Type K),high,critical,2026-12-18T09:11,2026-12-18T09:12,205,200,°C,"
                       "2026-12-18T09:40:05,alice\r");
    QVERIFY2(lines[4].startsWith("run,no new row,critical,") && lines[4].endsWith(",,,,,\r"),
             lines[4].constData());

    // Here a missing run gives code 1 and a message on the error stream, unlike --check, which
    // answers 3 on standard output.
    result = view({"--alarms", "7", log});
    QCOMPARE(result.code, 1);
    QVERIFY2(result.err.startsWith("tc8018-view: no run 7 in ") && result.err.count('\n') == 1,
             result.err.constData());
}

// The clock set back from 02:22 to 02:21: each time of the second pass says so.
void TestCheck::repeatedHourTimes()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("8018.txt");
    // Written out in full because typeKRun takes values but no times, and this case needs a clock
    // that runs backwards.
    QByteArray text = "Start,autumn\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                      ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    for (const char *row : {"02:20,+0150.0", "02:21,+0190.0", "02:22,+0150.0", "02:21,+0190.0"})
        text += QByteArray("10/25/2026,") + row + ",,,,,,,\r\n";
    writeAll(log, text + "Stop,autumn\r\n");
    writeAll(dir.filePath("limits.ini"), "[Vin0]\nwarningHigh=180\n");
    const QStringList limits{"--limits", dir.filePath("limits.ini")};

    Result result = view(QStringList{"--alarms", "1", log} + limits, dir.filePath("none"));
    QCOMPARE(result.code, 0);
    // 190 at the first 02:21 starts an alarm that 150 ends at 02:22. The second 190 starts another
    // at the repeated 02:21, still open at the last row, so its end is empty.
    QCOMPARE(result.out,
             QByteArray("channel,alarm,level,start,end,extreme,limit,unit,acknowledged,by\r\n"
                        "Vin 0 (Type K),high,warning,2026-10-25T02:21,2026-10-25T02:22,"
                        "190,180,°C,,\r\n"
                        "Vin 0 (Type K),high,warning,2026-10-25T02:21 (again),,190,180,"
                        "°C,,\r\n"));
    result = view(QStringList{"--check", log} + limits, dir.filePath("none"));
    QCOMPARE(result.code, 1);
    QVERIFY2(result.out.startsWith("WARNING - run 1 \"autumn\": Vin 0 warning high: 190 °C above "
                                   "180 °C since 2026-10-25 02:21 (again) (1 earlier alarm(s) "
                                   "ended), stopped"),
             result.out.constData());
}

// --image draws the limits and the alarm marks when limits apply to the run, as the window.
void TestCheck::imageDrawsTheLimits()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("8018.txt");
    writeAll(log, typeKRun("hot", {"+0150.0", "+0210.0", "+0150.0"}, true));
    writeAll(dir.filePath("limits.ini"), kLimits);
    // Returns the bytes of the drawn file, or an empty array if the program failed or left no
    // file, so callers need only test for emptiness.
    const auto image = [&](const QString &name, const QStringList &extra) {
        const Result result = view(QStringList{"--image", "1", log, dir.filePath(name)} + extra,
                                   dir.filePath("none"));
        QFile file(dir.filePath(name));
        return result.code == 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray without = image("without.png", {});
    const QByteArray with = image("with.png", {"--limits", dir.filePath("limits.ini")});
    QVERIFY(!without.isEmpty() && !with.isEmpty());
    // Comparing bytes works only while equal input gives an identical file; the last comparison
    // below relies on that as well.
    QVERIFY(with != without);
    // Limits kept for no channel of the run draw nothing more.
    writeAll(dir.filePath("other.ini"), "[Vin3]\nwarningHigh=1\n");
    QCOMPARE(image("other.png", {"--limits", dir.filePath("other.ini")}), without);
}

// No GUI application is needed here, since the drawing happens in the child process.
QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
