// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"
#include "alarm/AcknowledgementStore.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmTracker.h"
#include "alarm/StaleRun.h"

#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 kMinute = 60000;
// Nine o'clock in the machine's own time zone. The runs built below start here, so row times and
// acknowledgement times can be written as offsets from it.
const qint64 kNine = QDateTime(QDate(2026, 12, 18), QTime(9, 0)).toMSecsSinceEpoch();

// A run of channel 0 (and channel 1 on "Not Used") from readings separated by spaces, one
// row a minute from 09:00; "=" puts a row in the same minute as the one before, "~" is a
// minute without a row.
RunData runOf(const QString &range, const QString &readings)
{
    RunData run;
    // The list needs a range for every channel of the module; "Not Used" on the rest leaves
    // channel 0 as the one that is judged.
    run.summary.ranges = QStringList{range, QStringLiteral("Not Used")};
    for (int c = 2; c < kChannelCount; ++c)
        run.summary.ranges << QStringLiteral("Not Used");
    // Starts a minute early because a plain token moves the time on before its row is made: the
    // first row lands on 09:00.
    qint64 minute = kNine - kMinute;
    // Empty parts are skipped, so an empty string gives a run without rows, as the first case of
    // stalePeriod needs.
    for (const QString &reading : readings.split(' ', Qt::SkipEmptyParts)) {
        RunRow row;
        QString text = reading;
        // Moves the time and adds no row, so row numbers do not count it: in "30 ~ 70" the two
        // readings are neighbouring rows two minutes apart.
        if (text == QLatin1String("~")) {
            minute += kMinute;
            continue;
        }
        // The "=" comes off before the reading is looked at, so "=-" is a gap in the same minute
        // as the row before; tenSecond() relies on that.
        if (text.startsWith('='))
            text.remove(0, 1);
        else
            minute += kMinute;
        row.minuteMsecs = minute;
        // "-" becomes an empty reading. Texts such as "open" or "x" are kept as written and must
        // be judged not a number just the same.
        row.readings[0] = text == QLatin1String("-") ? QByteArray() : text.toLatin1();
        run.rows.append(row);
    }
    return run;
}

// The alarms as "what start-end extreme", rows counted from 0, no end while active.
QString describe(const QVector<Alarm> &alarms)
{
    // The end is the row on which the alarm ended, the first one no longer in it: "warning high
    // 1-2 10.5" held for row 1 alone. An alarm without an extreme, such as "not a number", has
    // nothing after its rows.
    QStringList parts;
    for (const Alarm &a : alarms)
        parts << QStringLiteral("%1 %2-%3%4")
                     .arg(a.what())
                     .arg(a.startRow)
                     .arg(a.endRow < 0 ? QString() : QString::number(a.endRow))
                     .arg(std::isnan(a.extreme) ? QString()
                                                : QStringLiteral(" ") + QString::number(a.extreme));
    return parts.join(QStringLiteral("; "));
}

// Readings at "10 second", six rows a minute: NaN is a row that is not a number.
QString tenSecond(const QVector<double> &values)
{
    // Every sixth value opens a new minute and the five after it share it: values 0 to 5 are
    // 09:00, 6 to 11 are 09:01. Two minutes back is therefore 12 rows back.
    QStringList tokens;
    for (qsizetype i = 0; i < values.size(); ++i)
        tokens << (i % 6 == 0 ? QString() : QStringLiteral("="))
                      + (std::isnan(values[i]) ? QStringLiteral("-") : QString::number(values[i]));
    return tokens.join(' ');
}

// `rows` rows from `from`, each `step` more than the one before it.
QVector<double> line(qsizetype rows, double from, double step = 0)
{
    // Each value is worked out from the start, so no rounding error builds up. line(60, 103, 3)
    // ends at 103 + 59 * 3 = 280, where the hold in the ramp test goes on.
    QVector<double> values;
    for (qsizetype i = 0; i < rows; ++i)
        values << from + step * double(i);
    return values;
}

// The shortest limits a level test needs. A delay of 1 starts the alarm on the first row above,
// and a hysteresis of 0 ends it on the first row back at the limit.
ChannelLimits high(double warning, double hysteresis = 0, int delayRows = 1)
{
    ChannelLimits limits;
    limits.warningHigh = warning;
    limits.hysteresis = hysteresis;
    limits.delayRows = delayRows;
    return limits;
}

// Rate limits in the unit per minute over `minutes`; NaN leaves one out.
ChannelLimits rate(double warningLow, double warningHigh, int minutes = 2, int delayRows = 1,
                   double hysteresis = 0)
{
    // The hysteresis goes to rateHysteresis, which is apart from the one for levels, and the
    // critical rates stay unset. A limit left out stays empty rather than holding NaN.
    ChannelLimits limits;
    if (!std::isnan(warningLow))
        limits.warningRateLow = warningLow;
    if (!std::isnan(warningHigh))
        limits.warningRateHigh = warningHigh;
    limits.rateMinutes = minutes;
    limits.delayRows = delayRows;
    limits.rateHysteresis = hysteresis;
    return limits;
}

} // namespace

// Lets the limits travel in a QTest data column and come back through QFETCH. It has to stand
// outside any namespace.
Q_DECLARE_METATYPE(ChannelLimits)

class TestAlarm : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other tests and turns the standard paths to test locations, away from
    // the user's own settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void rules_data();
    void rules();
    void rateOfChange_data();
    void rateOfChange();
    void rateOverTheSpan_data();
    void rateOverTheSpan();
    void latchAndAcknowledge();
    void acknowledgementsKeptPerFileAndRun();
    void loginWithoutTheEnvironment();
    void followedRowsGiveTheSameAlarms();
    void channelPastTheLastIsNoneOfTheOthers();
    void stalePeriod_data();
    void stalePeriod();
    void staleRunInInjectedTime();
    void limitsFileRoundTrip();
    void limitsFileMistakes_data();
    void limitsFileMistakes();
    void settingsKeptPerFileAndTestName();
};

// The values of a row must follow the order and types of the columns. The limits are those of
// channel 0, and the last column is the text describe() must give, empty for no alarm.
void TestAlarm::rules_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<ChannelLimits>("limits");
    QTest::addColumn<int>("notANumberRows");
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("alarms");

    // The critical pair lies outside the warning pair, so 15 passes only the warning high, while
    // 25 passes both highs.
    ChannelLimits levels;
    levels.warningHigh = 10;
    levels.criticalHigh = 20;
    levels.warningLow = 0;
    levels.criticalLow = -10;
    const QString k = QStringLiteral("Type K");

    QTest::newRow("no limits, numbers") << k << ChannelLimits() << 3 << "1 500 -40"
                                        << "";
    // A level must be passed, not just reached, and the ways of writing ten all count as the same
    // number.
    QTest::newRow("on the limit is inside") << k << high(10) << 3 << "9 10 10.0 +0010.0"
                                            << "";
    QTest::newRow("one row above") << k << high(10) << 3 << "9 +0010.5 9"
                                   << "warning high 1-2 10.5";
    // No number follows the dash while the condition still holds on the last row. The extreme is
    // the highest reading so far, 12, not the one that raised the alarm.
    QTest::newRow("still above at the end") << k << high(10) << 3 << "9 11 12"
                                            << "warning high 1- 12";
    // Row 3 reads 15: back inside the critical limit of 20, which ends that alarm, but still above
    // the warning limit of 10, which goes on until row 4. Both saw the peak of 25.
    QTest::newRow("each level its own alarm") << k << levels << 3 << "5 15 25 15 5"
                                              << "warning high 1-4 25; critical high 2-3 25";
    // For a low limit the extreme is the lowest reading.
    QTest::newRow("low levels") << k << levels << 3 << "5 -1 -12 -3 1"
                                << "warning low 1-4 -12; critical low 2-3 -12";
    // With a limit of 10 and a hysteresis of 2 the alarm ends at 8 or below: 9.5 and 8.5 hold it,
    // and 8 on row 3 is just enough. The 11 after that is a new alarm.
    QTest::newRow("hysteresis holds it until back by that much")
        << k << high(10, 2) << 3 << "11 9.5 8.5 8 11"
        << "warning high 0-3 11; warning high 4- 11";
    // Rows 0 and 1 make two of the three, and the 9 on row 2 sets the count back to none. Rows 3,
    // 4 and 5 complete it, and the alarm starts on the row that does, not on row 3.
    QTest::newRow("delay counts rows in a row") << k << high(10, 0, 3) << 3 << "11 11 9 11 12 13 9"
                                                << "warning high 5-6 13";
    // The delay is in rows, not minutes: three readings within 09:00 are enough to start it.
    QTest::newRow("delay of rows sharing a minute") << k << high(10, 0, 3) << 3 << "11 =12 =13 9"
                                                    << "warning high 2-3 13";
    // The readings on rows 0, 2 and 4 are the three in a row, since the gaps between them are
    // passed over. With 0 for the not-a-number rows the gaps raise nothing themselves.
    QTest::newRow("a gap neither counts nor resets the delay")
        << k << high(10, 0, 3) << 0 << "11 - 11 x 11 9"
        << "warning high 4-5 11";
    QTest::newRow("a gap does not end an alarm") << k << high(10) << 0 << "11 - - 12 9"
                                                 << "warning high 0-4 12";
    // An empty reading and the text "open" count alike, so rows 1 to 3 fill the three and the
    // alarm starts on row 3. The single gap on row 5 begins a new count that the next number
    // clears.
    QTest::newRow("not a number for three rows") << k << ChannelLimits() << 3 << "1 - open - 1 - 2"
                                                 << "not a number 3-4";
    // Zero turns this alarm off; it does not mean that the very first gap raises it.
    QTest::newRow("not-a-number alarm off") << k << ChannelLimits() << 0 << "- - - -"
                                            << "";
    // The number on row 3 ends both: it is a number again, and it is below the limit. Up to then
    // the gaps kept the warning going.
    QTest::newRow("both alarms at once") << k << high(10) << 2 << "11 - - 9"
                                         << "warning high 0-3 11; not a number 2-3";
    // The limit is compared with the number as logged, with no conversion between units; the next
    // case shows the opposite mix-up.
    QTest::newRow("a limit typed for another unit is never reached")
        << QStringLiteral("+/- 1V") << high(200) << 3 << "+0.6808 +0.9999 -1.0000"
        << "";
    QTest::newRow("volts typed for a millivolt channel: every row is above")
        << QStringLiteral("+/- 15mV") << high(0.012) << 3 << "+05.000 +12.000"
        << "warning high 0- 12";
    // Whatever is written as the range counts as a channel in use, unless it is "Not Used".
    QTest::newRow("a channel typed by hand is judged too")
        << QStringLiteral("thermistor") << high(1) << 3 << "2 0"
        << "warning high 0-1 2";
}

void TestAlarm::rules()
{
    QFETCH(QString, range);
    QFETCH(ChannelLimits, limits);
    QFETCH(int, notANumberRows);
    QFETCH(QString, readings);
    QFETCH(QString, alarms);
    AlarmSettings settings;
    settings.channels[0] = limits;
    // Channel 1 is not in use: neither its limits nor its empty readings count.
    settings.channels[1] = high(-100);
    settings.notANumberRows = notANumberRows;
    const RunData run = runOf(range, readings);
    // Judges the finished run in one call. followedRowsGiveTheSameAlarms() checks that feeding the
    // rows one by one comes to the same.
    QCOMPARE(describe(AlarmTracker::judgeRun(run, settings)), alarms);
}

void TestAlarm::rateOfChange_data()
{
    QTest::addColumn<ChannelLimits>("limits");
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("alarms");

    // The low rates are negative, as a fall is a negative rate: the critical one, -20, lies below
    // the warning one, -10.
    ChannelLimits levels = rate(-10, 10);
    levels.criticalRateHigh = 20;
    levels.criticalRateLow = -20;
    // rate() takes NaN as a limit that is not set, so a case can look at rises or falls alone.
    const double none = NAN;

    // Over two minutes: row 3 rose 25 in 2 minutes, 12.5 a minute.
    QTest::newRow("a rise faster than the limit")
        << rate(none, 10) << "0 5 10 30 55 60 60 60" << "warning rate of rise 3-6 22.5";
    // 20 in two minutes is 10 a minute, and as with levels a rate equal to the limit raises
    // nothing.
    QTest::newRow("exactly the limit is inside") << rate(none, 10) << "0 10 20 30 40"
                                                 << "";
    // The two rows are one minute apart, less than the two-minute span, so the jump of 100 cannot
    // be judged yet.
    QTest::newRow("no rate before the span is covered") << rate(none, 10) << "0 100"
                                                        << "";
    // Row 2 is 30 down from row 0, 15 a minute; row 3 is 60 down from row 1, the extreme of -30.
    // The alarm ends on row 5, when row 3 two minutes before already reads 40.
    QTest::newRow("a fall below the low rate")
        << rate(-10, none) << "100 100 70 40 40 40" << "warning rate of fall 2-5 -30";
    // The rates of rows 2 to 5 are 15, 30, 15 and 0. Only the 30 passes the critical 20, so that
    // alarm lasts one row inside the longer warning.
    QTest::newRow("each level its own alarm")
        << levels << "0 0 30 60 60 60"
        << "warning rate of rise 2-5 30; critical rate of rise 3-4 30";
    QTest::newRow("a steady high value has no rate alarm") << rate(-10, 10) << "900 900 900 900"
                                                           << "";
    // The rows of 09:00 are at :00, :20 and :40: row 4 at 09:02 is judged from the first
    // (50), the newest two minutes back, not from the last of its minute (0).
    QTest::newRow("rows sharing a minute: the newest far enough back")
        << rate(-10, none) << "50 =0 =0 10 20"
        << "warning rate of fall 4- -15";
    // Rows 2, 3 and 4 rise 15, 30 and 30 a minute, all above 10, so the third starts the alarm.
    // Row 5 still has 15, and row 6 has 0.
    QTest::newRow("the delay counts rows in a row")
        << rate(none, 10, 2, 3) << "0 0 30 60 90 90 90" << "warning rate of rise 4-6 30";
    // Row 6 rises 6 a minute: inside the limit, but not by the hysteresis of 5.
    QTest::newRow("rate hysteresis holds it")
        << rate(none, 10, 2, 1, 5) << "0 0 30 44 58 70 70 70" << "warning rate of rise 2-7 22";
    // The gap's row is no point of the rate: row 3 is judged from row 1.
    QTest::newRow("a gap is skipped, not read as a fall")
        << rate(-10, 10) << "0 10 - 30 40" << "";
    // No row from 09:04 to 09:06: 09:07 rose 40 from 09:03, 10 a minute over the four
    // minutes that passed, not 20 over the two the limit names.
    QTest::newRow("minutes without a row: over the time that passed")
        << rate(none, 12) << "0 10 20 30 ~ ~ ~ 70 80 90"
        << "";
    // The 40 on row 6 is spread over five minutes, 8 a minute and inside the limit of 10; over two
    // minutes it would be 20.
    QTest::newRow("a longer span averages a short spike")
        << rate(none, 10, 5) << "0 0 0 0 0 0 40 0 0" << "";
}

void TestAlarm::rateOfChange()
{
    QFETCH(ChannelLimits, limits);
    QFETCH(QString, readings);
    QFETCH(QString, alarms);
    AlarmSettings settings;
    settings.channels[0] = limits;
    // Gaps are there to test the rate alone, so the not-a-number alarm is turned off.
    settings.notANumberRows = 0;
    QCOMPARE(describe(AlarmTracker::judgeRun(runOf("Type K", readings), settings)), alarms);
}

void TestAlarm::rateOverTheSpan_data()
{
    QTest::addColumn<QString>("readings");
    QTest::addColumn<QString>("alarms");

    // A hold at 100 for ten minutes, then 3 a row (18 a minute) for ten, then a hold at 280.
    const QVector<double> ramp = line(60, 100) + line(60, 103, 3) + line(60, 280);
    // Row 70 is the first whose two minutes rose more than 30; with the delay of 3 the alarm
    // starts at row 72 and ends at row 121, the second of the hold.
    QTest::newRow("a steady ramp above the limit is one alarm")
        << tenSecond(ramp) << "critical rate of rise 72-121 18";
    // 2 a row is 24 over two minutes, 12 a minute, against a limit of 15. The ramp lasts as long
    // as the one above, so the slope is what makes the difference.
    QTest::newRow("a steady ramp below the limit is none")
        << tenSecond(line(60, 100) + line(60, 102, 2) + line(60, 220)) << "";
    // A minute of NaN in the ramp: the rows after it are judged from the row before it, over
    // the time between them.
    QVector<double> gaps = ramp;
    // Rows 90 to 95 are the whole of 09:15, well inside the alarm. The expected text stays the one
    // of the unbroken ramp: the gap neither ends the alarm nor raises its extreme.
    for (qsizetype i = 90; i < 96; ++i)
        gaps[i] = NAN;
    QTest::newRow("rows that are not a number in the ramp")
        << tenSecond(gaps) << "critical rate of rise 72-121 18";
    // From row 30 on the reading is 100 above the one two minutes before, 50 a minute. The delay
    // of three starts the alarm on row 32, and on row 42 the row 12 back is already past the step,
    // so it ends.
    QTest::newRow("a step is an alarm for the span")
        << tenSecond(line(30, 100) + line(60, 200)) << "critical rate of rise 32-42 50";
    QVector<double> noise;
    const double jitter[] = {0, 9, -7, 10, -10, 3, -4};
    // Steps through the seven offsets in a fixed order, so the noise is the same at each run. The
    // values stay between 490 and 510, so two minutes can differ by 20 at most, 10 a minute.
    for (int i = 0; i < 120; ++i)
        noise << 500 + jitter[(i * 3) % 7];
    QTest::newRow("noise of 20 from row to row is no rate over two minutes")
        << tenSecond(noise) << "";
}

// Critical above 15 a minute over two minutes, three rows in a row.
void TestAlarm::rateOverTheSpan()
{
    QFETCH(QString, readings);
    QFETCH(QString, alarms);
    AlarmSettings settings;
    settings.channels[0].criticalRateHigh = 15;
    settings.channels[0].rateMinutes = 2;
    settings.channels[0].delayRows = 3;
    settings.notANumberRows = 0;
    QCOMPARE(describe(AlarmTracker::judgeRun(runOf("Type K", readings), settings)), alarms);
}

void TestAlarm::latchAndAcknowledge()
{
    AlarmSettings settings;
    settings.channels[0] = high(10);
    settings.channels[0].latch = true;
    const RunData run = runOf("Type K", "5 11 5 5 12 13 5");
    AlarmTracker tracker(settings, run.summary.channelsInUse());
    // Feeds 5, 11 and 5: the alarm starts on row 1 and its condition ends on row 2.
    for (int i = 0; i < 3; ++i)
        tracker.feed(run.rows[i]);
    // Its condition ended on row 2, but nobody saw it: it stays active.
    const Alarm &night = tracker.alarms().first();
    QCOMPARE(night.endRow, 2);
    // ongoing() tells whether the condition holds, active() whether the alarm still needs
    // attention. A latched alarm that is over but not acknowledged is the case where the two
    // differ.
    QVERIFY(!night.ongoing() && night.active());
    QCOMPARE(tracker.activeCount(), 1);
    QVERIFY(tracker.acknowledge(0, kNine + 3 * kMinute, "alice"));
    QVERIFY(!tracker.alarms().first().active());
    QCOMPARE(tracker.activeCount(), 0);
    // The first acknowledgement stands: a later one returns false and changes neither the name nor
    // the time.
    QVERIFY(!tracker.acknowledge(0, kNine + 4 * kMinute, "bob")); // once
    QCOMPARE(tracker.alarms().first().ackUser, QString("alice"));

    // Acknowledged while its condition holds: active until the condition ends.
    for (int i = 3; i < 6; ++i)
        tracker.feed(run.rows[i]);
    QVERIFY(tracker.acknowledge(1, kNine + 5 * kMinute, "alice"));
    // An acknowledgement does not end an alarm whose condition still holds; it only takes the
    // latch away, so row 6 can end it without a second one.
    QCOMPARE(tracker.activeCount(), 1);
    tracker.feed(run.rows[6]);
    QCOMPARE(tracker.activeCount(), 0);
    QVERIFY(!tracker.alarms()[1].active());

    // Without latch an alarm ends with its condition; the stale-run alarm never latches.
    settings.channels[0].latch = false;
    AlarmTracker plain(settings, run.summary.channelsInUse());
    for (const RunRow &row : run.rows)
        plain.feed(row);
    // Both alarms of the run ended with their conditions, so without the latch none stays active.
    QCOMPARE(plain.activeCount(), 0);
    settings.channels[0].latch = true;
    AlarmTracker stale(settings, run.summary.channelsInUse());
    stale.feed(run.rows[0]);
    QVERIFY(stale.judgeStale(kNine + 100 * kMinute, kNine));
    // Row 1 is left out on purpose: its 11 would raise a latched warning that stays active, and
    // the count below could no longer show the stale-run alarm alone.
    stale.feed(run.rows[2]);
    QCOMPARE(stale.activeCount(), 0);
}

// A service or a cron job may run with none of USER, USERNAME and LOGNAME: the account's
// name comes from the user database, as `id -un` tells it.
void TestAlarm::loginWithoutTheEnvironment()
{
#ifdef Q_OS_UNIX
    QProcess id;
    id.start("id", {"-un"});
    QVERIFY(id.waitForFinished(10000));
    const QString name = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
    QVERIFY(!name.isEmpty());
    // Kept before the variables are removed, since the environment belongs to the whole process
    // and to the tests that follow.
    const QByteArray saved[] = {qgetenv("USER"), qgetenv("USERNAME"), qgetenv("LOGNAME")};
    for (const char *variable : {"USER", "USERNAME", "LOGNAME"})
        qunsetenv(variable);
    // The result is stored and compared only after the variables are back, because a failed
    // QCOMPARE leaves the function at once.
    const QString login = Acknowledgements::login();
    qputenv("USER", saved[0]);
    qputenv("USERNAME", saved[1]);
    qputenv("LOGNAME", saved[2]);
    QCOMPARE(login, name);
#else
    QSKIP("the user database is asked on POSIX systems only");
#endif
}

void TestAlarm::acknowledgementsKeptPerFileAndRun()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("8018.txt");
    writeAll(data, "");
    AlarmSettings settings;
    settings.channels[0] = high(10);
    // The latch keeps both alarms active after their conditions have ended, so the acknowledgement
    // is what makes the second one differ from the first.
    settings.channels[0].latch = true;
    const RunData run = runOf("Type K", "11 5 11 5");
    AlarmTracker tracker(settings, run.summary.channelsInUse());
    for (const RunRow &row : run.rows)
        tracker.feed(row);
    QCOMPARE(tracker.activeCount(), 2);
    QVERIFY(tracker.acknowledge(1, kNine + 10 * kMinute, "alice"));
    QVERIFY(AcknowledgementStore(data).add(tracker.alarms()[1], 2, QByteArray(), "viewer").ok);
    // Opened after the add and never written to, so whatever it applies below has come from the
    // file.
    const AcknowledgementStore kept(data);
    // Judges the same rows from the start with a new tracker, as a program opened later would. The
    // kept acknowledgements are applied after the rows are fed, as they need the alarms to be
    // there to be matched by key.
    const auto judged = [&](int runNumber) {
        AlarmTracker again(settings, run.summary.channelsInUse());
        for (const RunRow &row : run.rows)
            again.feed(row);
        kept.forRun(runNumber).applyTo(again);
        return again.alarms();
    };
    const QVector<Alarm> second = judged(2);
    QVERIFY(!second[0].acknowledged() && second[0].active());
    QCOMPARE(second[1].ackMsecs, kNine + 10 * kMinute);
    QCOMPARE(second[1].ackUser, QString("alice"));
    // The rows are the same, and so are the alarm keys; the run number alone keeps the
    // acknowledgement of run 2 away from run 1.
    QVERIFY(!judged(1)[1].acknowledged()); // another run of the same file
}

void TestAlarm::followedRowsGiveTheSameAlarms()
{
    AlarmSettings settings;
    // Limit 10, hysteresis 1 and a delay of two rows: 12 on row 1 starts the warning, 9.5 holds it
    // as it is above 9, and 8 ends it.
    settings.channels[0] = high(10, 1, 2);
    settings.channels[0].criticalLow = 0;
    const RunData run = runOf("Type K", "11 12 9.5 8 -1 -2 - - - 5 11 11 11 3");
    AlarmTracker tracker(settings, run.summary.channelsInUse());
    QStringList changes;
    // feed() returns the positions of the alarms that this row started or ended, so active() tells
    // which of the two it was. One row can do several: the 5 after the gaps ends both the
    // not-a-number and the critical low alarm.
    for (const RunRow &row : run.rows)
        for (qsizetype i : tracker.feed(row)) {
            const Alarm &a = tracker.alarms()[i];
            changes << (a.active() ? "+" : "-") + a.what();
        }
    // The alarms built up row by row must equal those of the whole run judged at once; a live view
    // and a later opening of the file would otherwise disagree.
    QCOMPARE(describe(tracker.alarms()), describe(AlarmTracker::judgeRun(run, settings)));
    QCOMPARE(changes.join(' '), QString("+warning high -warning high +critical low "
                                        "+not a number -not a number -critical low "
                                        "+warning high -warning high"));
    QCOMPARE(tracker.activeCount(), 0);
}

// A channel number the module does not have is watched by nothing: not by channel 0's limits
// over channel 0's readings, as a number wrapped round the channel count would be.
void TestAlarm::channelPastTheLastIsNoneOfTheOthers()
{
    AlarmSettings settings;
    settings.channels[0] = high(10);
    const RunData run = runOf("Type K", "11 12 - - - -");
    AlarmTracker past(settings, {kChannelCount});
    // The number past the last must also not disturb the real channel listed beside it, which
    // keeps its two alarms.
    AlarmTracker both(settings, {0, kChannelCount});
    for (const RunRow &row : run.rows) {
        past.feed(row);
        both.feed(row);
    }
    QCOMPARE(describe(past.alarms()), QString());
    QCOMPARE(describe(both.alarms()), QString("warning high 0- 12; not a number 4-"));
}

void TestAlarm::stalePeriod_data()
{
    QTest::addColumn<QString>("readings");
    QTest::addColumn<qint64>("periodMsecs");
    // With fewer than two rows there is no interval to measure, so the period falls back to an
    // hour.
    QTest::newRow("no row: the slowest rate") << "" << qint64(3600000);
    QTest::newRow("one row: the slowest rate") << "1" << qint64(3600000);
    // All rows carry the same minute, so the span between the stamps is zero and the period is set
    // to one minute.
    QTest::newRow("rows within one minute: a minute") << "1 =1 =1" << qint64(60000);
    // Seven rows from 09:00 to 09:01 at about 20 s each: the span is up to a minute short.
    QTest::newRow("ten seconds, a row every 20 s") << "1 =1 =1 1 =1 =1 =1" << qint64(20000);
    // Five rows span four minutes by their stamps. Allowing for the minute the stamps may hide,
    // that is 300 s over four intervals, or 75 s.
    QTest::newRow("a row a minute") << "1 1 1 1 1" << qint64(75000);
}

void TestAlarm::stalePeriod()
{
    QFETCH(QString, readings);
    QFETCH(qint64, periodMsecs);
    QCOMPARE(qint64(StaleRun::period(runOf("Type K", readings).rows).count()), periodMsecs);
}

void TestAlarm::staleRunInInjectedTime()
{
    const RunData run = runOf("Type K", "1 1 1 1 1");
    AlarmTracker tracker(AlarmSettings(), run.summary.channelsInUse());
    for (const RunRow &row : run.rows)
        tracker.feed(row);
    // The moment of the last append is handed in, half a minute after the row's stamp, so the test
    // needs neither the real clock nor any waiting.
    const qint64 lastAppend = run.rows.last().minuteMsecs + 30000;
    const qint64 deadline = StaleRun::deadline(lastAppend, StaleRun::period(run.rows));
    // Two missed periods and a minute of grace: 2 * 75 s + 60 s, 210 s after the last append.
    QCOMPARE(deadline, lastAppend + 2 * 75000 + 60000);
    // One millisecond early raises nothing; the deadline itself already does.
    QVERIFY(!tracker.judgeStale(deadline - 1, deadline));
    QVERIFY(tracker.judgeStale(deadline, deadline));
    QVERIFY(!tracker.judgeStale(deadline + 5000, deadline)); // told once
    QCOMPARE(tracker.activeCount(), 1);
    QCOMPARE(tracker.alarms().last().what(), QString("no new row"));
    QCOMPARE(tracker.alarms().last().channelText(), QString("run"));
    // The alarm starts at the deadline, not at the moment somebody asked.
    QCOMPARE(tracker.alarms().last().startMsecs, deadline);

    RunRow late = run.rows.last();
    late.minuteMsecs += 10 * kMinute;
    QCOMPARE(tracker.feed(late).size(), 1); // the next row ends it
    QCOMPARE(tracker.activeCount(), 0);
    // Five rows were fed before, so the late one is row 5, counted from 0, and that is where the
    // alarm ends.
    QCOMPARE(tracker.alarms().last().endRow, 5);

    AlarmSettings off;
    off.staleRun = false;
    AlarmTracker quiet(off, run.summary.channelsInUse());
    // Far past the deadline nothing is raised, since the setting turns this alarm off.
    QVERIFY(!quiet.judgeStale(deadline * 2, deadline));
}

void TestAlarm::limitsFileRoundTrip()
{
    QTemporaryDir dir;
    AlarmSettings settings;
    // The values have exact binary forms, so the comparison of the whole settings at the end can
    // be strict. Channels 0, 3 and 7 are set, with gaps between them.
    settings.channels[0].warningHigh = 180.5;
    settings.channels[0].criticalHigh = 200;
    settings.channels[0].hysteresis = 2.25;
    settings.channels[0].delayRows = 3;
    settings.channels[3].criticalLow = -0.125;
    settings.channels[7].warningLow = -270;
    settings.channels[3].criticalRateHigh = 12.5;
    settings.channels[3].warningRateLow = -4;
    settings.channels[3].rateHysteresis = 0.5;
    settings.channels[3].rateMinutes = 10;
    settings.channels[3].latch = true;
    settings.notANumberRows = 5;
    settings.staleRun = false;
    settings.sound = true;
    const QString path = dir.filePath("oven.ini");
    QString error;
    QVERIFY2(settings.saveFile(path, &error), qPrintable(error));
    const QByteArray text = readAll(path);
    // The text itself is checked too, as people edit these files: a decimal point, the key names,
    // and no section for channel 1, which has nothing but defaults.
    QVERIFY2(text.contains("[Vin0]") && text.contains("warningHigh=180.5")
                 && text.contains("criticalLow=-0.125") && !text.contains("[Vin1]"),
             text.constData());
    const auto loaded = AlarmSettings::loadFile(path, &error);
    QVERIFY2(loaded, qPrintable(error));
    QVERIFY(*loaded == settings);

    // A file written by hand: comments, spaces, a decimal point whatever the locale.
    writeAll(path, "; furnace 2\r\n[Vin2]\r\ncriticalHigh = 1150.0\r\nwarningHigh=\r\n");
    const auto byHand = AlarmSettings::loadFile(path, &error);
    QVERIFY2(byHand, qPrintable(error));
    QCOMPARE(byHand->channels[2].criticalHigh, std::optional<double>(1150.0));
    // A key with nothing after the "=" means no limit; it is neither a zero nor a mistake.
    QVERIFY(!byHand->channels[2].warningHigh);
    // What the file does not name keeps its default: three rows for not a number, and the
    // stale-run alarm on.
    QCOMPARE(byHand->notANumberRows, 3);
    QVERIFY(byHand->staleRun);
}

void TestAlarm::limitsFileMistakes_data()
{
    // The second column is a part the message must contain, enough to lead the user to the section
    // and key or to the line.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("named");
    // The last character is the letter O, not a zero. The number is refused as a whole rather than
    // read as 18.
    QTest::newRow("not a number") << QByteArray("[Vin0]\nwarningHigh=18O\n")
                                  << "Vin0/warningHigh: \"18O\"";
    QTest::newRow("a decimal comma")
        << QByteArray("[Vin0]\nwarningHigh=18,5\n") << "Vin0/warningHigh: \"18,5\" holds a comma";
    // Quotes do not turn a decimal comma into a number.
    QTest::newRow("a quoted decimal comma")
        << QByteArray("[Vin0]\nwarningHigh=\"18,5\"\n") << "Vin0/warningHigh";
    // Keys are matched with their capitals. Passing over this one would leave the user without the
    // limit they believe is set.
    QTest::newRow("misspelt key") << QByteArray("[Vin0]\nwarninghigh=180\n")
                                  << "Vin0/warninghigh: unknown key";
    // The sections run from Vin0 to Vin7, so this one names a channel that does not exist.
    QTest::newRow("unknown section") << QByteArray("[Vin8]\nwarningHigh=1\n") << "[Vin8]";
    // One row is the smallest delay, as an alarm cannot start before a row shows its condition.
    QTest::newRow("no delay") << QByteArray("[Vin1]\ndelayRows=0\n") << "Vin1/delayRows";
    QTest::newRow("negative hysteresis")
        << QByteArray("[Vin1]\nhysteresis=-1\n") << "Vin1/hysteresis";
    QTest::newRow("not a flag") << QByteArray("[alarms]\nstaleRun=yes please\n")
                                << "alarms/staleRun";
    // Comment and section lines are counted, so the number is the one an editor shows.
    QTest::newRow("a line that is not a key")
        << QByteArray("; oven\n[Vin0]\nwarningHigh 180\n")
        << "line 3: \"warningHigh 180\" is not a key = value, a [section] or a ; comment";
    QTest::newRow("a key given twice")
        << QByteArray("[Vin0]\nwarningHigh=180\r\n\ncriticalHigh=250\nwarningHigh = 200\n")
        << "line 5: warningHigh is set again in [Vin0]; line 2 sets it already";
    QTest::newRow("warning low above warning high")
        << QByteArray("[Vin0]\nwarningLow=900\nwarningHigh=800\n")
        << "Vin0: warningLow 900 must be below warningHigh 800";
    // Equal is refused too, since no reading could then lie between the two without touching a
    // limit.
    QTest::newRow("a low equal to its high")
        << QByteArray("[Vin2]\nwarningLow=5\nwarningHigh=5\n")
        << "Vin2: warningLow 5 must be below warningHigh 5";
    QTest::newRow("critical low above critical high")
        << QByteArray("[Vin0]\ncriticalLow=50\ncriticalHigh=-50\n")
        << "Vin0: criticalLow 50 must be below criticalHigh -50";
    // The order is checked across the levels as well: a warning low of 100 with a critical high of
    // 50 would put any reading in alarm.
    QTest::newRow("a warning low above the critical high")
        << QByteArray("[Vin0]\nwarningLow=100\ncriticalHigh=50\n")
        << "Vin0: warningLow 100 must be below criticalHigh 50";
    // The critical limit must lie beyond the warning one, so that a reading passes the warning
    // first.
    QTest::newRow("a critical high inside the warning band")
        << QByteArray("[Vin0]\nwarningHigh=200\ncriticalHigh=150\n")
        << "Vin0: criticalHigh 150 is inside the warning band; it must be above warningHigh 200";
    QTest::newRow("a critical low inside the warning band")
        << QByteArray("[Vin1]\nwarningLow=0\ncriticalLow=10\n")
        << "Vin1: criticalLow 10 is inside the warning band; it must be below warningLow 0";
    QTest::newRow("a critical high equal to the warning high")
        << QByteArray("[Vin0]\nwarningHigh=200\ncriticalHigh=200\n")
        << "Vin0: criticalHigh 200 is inside the warning band";
    // The rate limits follow the same rules as the levels, under the key names the file uses for
    // them.
    QTest::newRow("rate limits the wrong way round")
        << QByteArray("[Vin0]\nrateLow=5\nrateHigh=-5\n")
        << "Vin0: rateLow 5 must be below rateHigh -5";
    QTest::newRow("a critical rate inside the warning rate")
        << QByteArray("[Vin0]\nrateHigh=10\ncriticalRateHigh=5\n")
        << "Vin0: criticalRateHigh 5 is inside the warning band; it must be above "
           "rateHigh 10";
    QTest::newRow("no rate span") << QByteArray("[Vin1]\nrateMinutes=0\n") << "Vin1/rateMinutes";
    QTest::newRow("not a latch flag") << QByteArray("[Vin1]\nlatch=sometimes\n")
                                      << "Vin1/latch";
}

void TestAlarm::limitsFileMistakes()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath("limits.ini");
    writeAll(path, text);
    QString error;
    QVERIFY(!AlarmSettings::loadFile(path, &error));
    QVERIFY2(error.contains(path) && error.contains(named), qPrintable(error));
    // A missing file is an error with its own words, not an empty set of limits; otherwise a
    // mistyped path would quietly watch nothing.
    QVERIFY(!AlarmSettings::loadFile(dir.filePath("none.ini"), &error));
    QVERIFY2(error.contains("no such file"), qPrintable(error));
}

void TestAlarm::settingsKeptPerFileAndTestName()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("8018.txt");
    writeAll(data, "");
    AlarmSettings oven;
    oven.channels[0].criticalHigh = 250;
    AlarmSettings chamber;
    chamber.channels[1].warningLow = -40;
    chamber.sound = true;
    {
        QSettings settings(dir.filePath("viewer.conf"), QSettings::IniFormat);
        // Two test names on one data file, and one of those names again on another file: a key
        // missing either part would let these three overwrite each other.
        oven.store(settings, data, "oven");
        chamber.store(settings, data, "chamber");
        AlarmSettings().store(settings, dir.filePath("other.txt"), "oven");
    }
    QSettings settings(dir.filePath("viewer.conf"), QSettings::IniFormat);
    QVERIFY(AlarmSettings::stored(settings, data, "oven") == oven);
    // The same file spelled with "./" must find the same settings, so the path is brought to one
    // form before it becomes a key.
    QVERIFY(AlarmSettings::stored(settings, dir.filePath("./8018.txt"), "chamber") == chamber);
    QVERIFY(AlarmSettings::stored(settings, dir.filePath("other.txt"), "oven") == AlarmSettings());
    // An unknown test name gives the defaults, not the settings of another test on that file.
    QVERIFY(AlarmSettings::stored(settings, data, "never seen") == AlarmSettings());
    // Limits taken off again are gone, not kept from before.
    AlarmSettings fewer = oven;
    fewer.channels[0].criticalHigh.reset();
    // Stored over the earlier settings under the same name. The critical high must be removed
    // there, as writing just the limits that are set would leave the old 250 in place.
    fewer.store(settings, data, "oven");
    QVERIFY(AlarmSettings::stored(settings, data, "oven") == fewer);
}

QTEST_GUILESS_MAIN(TestAlarm)
#include "tst_alarm.moc"
