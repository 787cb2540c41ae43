// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/DueTimers.h"
#include "platform/SystemTimeSource.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace std::chrono;
using namespace std::chrono_literals;

// The program's real timers: many share one kernel timer, so ordering, stopping and
// re-arming must hold among them.
class TestSystemTimeSource : public QObject {
    Q_OBJECT
private slots:
    void theNextDueTimer_data();
    void theNextDueTimer();
    void firesInDeadlineOrderAndStopHolds();
    void timersDueTogetherRunInDeadlineOrder();
    void longIntervalIsAccepted();
    void chainFiresOnTime();
};

void TestSystemTimeSource::theNextDueTimer_data()
{
    // Timers named a, b, c... in the order they were armed; deadline -1 is not armed.
    QTest::addColumn<QList<qint64>>("deadlines");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("next");
    QTest::newRow("earliest deadline, armed last")
        << QList<qint64>{30, 20, 10} << qint64(40) << "c";
    QTest::newRow("a tie: the first armed") << QList<qint64>{20, 10, 10} << qint64(40) << "b";
    QTest::newRow("a tie at now") << QList<qint64>{10, 10} << qint64(10) << "a";
    QTest::newRow("not armed is never next") << QList<qint64>{-1, 10} << qint64(40) << "b";
    QTest::newRow("none due yet") << QList<qint64>{20, 30} << qint64(19) << "";
    QTest::newRow("none armed") << QList<qint64>{} << qint64(40) << "";
}

void TestSystemTimeSource::theNextDueTimer()
{
    QFETCH(QList<qint64>, deadlines);
    QFETCH(qint64, now);
    std::vector<const qint64 *> timers;
    for (const qint64 &deadline : deadlines)
        timers.push_back(&deadline);
    const qint64 *next =
        nextDueTimer(timers, now, [&](const qint64 *timer) -> std::optional<TimerTurn> {
            if (*timer < 0)
                return std::nullopt;
            return TimerTurn{*timer, quint64(timer - deadlines.constData())};
        });
    QTEST(next ? QString(QChar('a' + int(next - deadlines.constData()))) : QString(), "next");
}

void TestSystemTimeSource::firesInDeadlineOrderAndStopHolds()
{
    SystemTimeSource source;
    QStringList fired;
    auto make = [&](const char *name, milliseconds interval) {
        auto timer = source.createTimer();
        timer->setInterval(interval);
        timer->setHandler([&fired, name] { fired << name; });
        return timer;
    };
    auto late = make("late", 60ms), early = make("early", 20ms), stopped = make("stopped", 30ms),
         rearmed = make("rearmed", 10ms);
    late->start();
    early->start();
    stopped->start();
    rearmed->start();
    rearmed->start(); // armed again: counts from now, fires once
    stopped->stop();
    QVERIFY(!stopped->isActive() && late->isActive());
    // The stopped timer was due before the last one: had it fired, it would be in by now.
    QVERIFY(QTest::qWaitFor([&] { return fired.contains("late"); }, 5000));
    QCOMPARE(fired, (QStringList{"rearmed", "early", "late"}));
    QVERIFY(!late->isActive());
}

void TestSystemTimeSource::timersDueTogetherRunInDeadlineOrder()
{
    // The event loop is held until all are due, so one wake-up finds them together and
    // the rule alone decides their order.
    SystemTimeSource source;
    QStringList fired;
    std::vector<std::unique_ptr<OneShotTimer>> timers;
    for (const auto &[name, interval] :
         {std::pair{"30 ms", 30ms}, {"10 ms", 10ms}, {"20 ms", 20ms}, {"also 10 ms", 10ms}}) {
        timers.push_back(source.createTimer());
        timers.back()->setInterval(interval);
        timers.back()->setHandler([&fired, name = QString::fromLatin1(name)] { fired << name; });
    }
    for (auto &timer : timers)
        timer->start();
    const auto heldUntil = steady_clock::now() + 50ms;
    while (steady_clock::now() < heldUntil) {
    }
    QVERIFY(QTest::qWaitFor([&] { return fired.size() == 4; }, 5000));
    QCOMPARE(fired, (QStringList{"10 ms", "also 10 ms", "20 ms", "30 ms"}));
}

void TestSystemTimeSource::longIntervalIsAccepted()
{
    SystemTimeSource source;
    auto hour = source.createTimer();
    bool fired = false;
    hour->setInterval(3591500ms);
    hour->setHandler([&] { fired = true; });
    hour->start();
    // Timers fire in deadline order: an hour cut short to a wrong, early deadline would
    // fire before a timer armed after it for 10 ms.
    auto later = source.createTimer();
    bool laterFired = false;
    later->setInterval(10ms);
    later->setHandler([&] { laterFired = true; });
    later->start();
    QVERIFY(QTest::qWaitFor([&] { return laterFired; }, 5000));
    QVERIFY(hour->isActive());
    QVERIFY(!fired);
    hour->stop();
    QVERIFY(!hour->isActive());
}

void TestSystemTimeSource::chainFiresOnTime()
{
#ifdef Q_OS_WIN
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        QSKIP("Wine's timers say nothing of Windows' own, and a busy machine holds them up");
#endif
    // A chain like the scan's: each handler arms the next.
    SystemTimeSource source;
    std::vector<std::unique_ptr<OneShotTimer>> timers;
    std::vector<double> lateness;
    steady_clock::time_point armed;
    // Beside each step, a precise timer of the event loop armed at the same moment for
    // ten times as long: the step must come first. A busy machine delays both alike (and
    // what the loop finds due together it hands out timers' notices before its own
    // timers); only a broken timer lets the step be overtaken.
    QTimer overtaking;
    overtaking.setSingleShot(true);
    overtaking.setTimerType(Qt::PreciseTimer);
    int overtaken = 0;
    QObject::connect(&overtaking, &QTimer::timeout, [&] { ++overtaken; });
    const auto arm = [&](int i) {
        armed = steady_clock::now();
        overtaking.start(10 * timers[i]->interval());
        timers[i]->start();
    };
    QEventLoop done;
    for (int i = 0; i < 20; ++i) {
        timers.push_back(source.createTimer());
        timers.back()->setInterval(milliseconds(i % 2 ? 10 : 50));
    }
    for (int i = 0; i < 20; ++i) {
        timers[i]->setHandler([&, i] {
            lateness.push_back(duration<double, std::milli>(steady_clock::now() - armed).count()
                               - double(timers[i]->interval().count()));
            overtaking.stop();
            if (i + 1 == 20)
                return done.quit();
            arm(i + 1);
        });
    }
    arm(0);
    QTimer::singleShot(5000, &done, &QEventLoop::quit);
    done.exec();
    QCOMPARE(lateness.size(), size_t(20));
    QCOMPARE(overtaken, 0);
    // No step may come early: a coarse timer may.
#ifdef Q_OS_WIN
    // A multimedia timer counting whole milliseconds posts each tick to the event loop:
    // a step may come up to a millisecond early.
    const double earliest = -1.0;
#else
    const double earliest = 0.0;
#endif
    for (double late : lateness)
        QVERIFY2(late >= earliest, qPrintable("fired early: " + QString::number(late)));
}

QTEST_GUILESS_MAIN(TestSystemTimeSource)
#include "tst_systemtimesource.moc"
