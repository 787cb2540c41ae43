/*
 * Sets real timers from a SystemTimeSource going and checks the order, the stopping, the re-arming
 * and the lateness of their firings against the steady clock. Handlers are delivered through the
 * event loop, so a test arms its timers, runs a loop for a bounded time, then looks at what the
 * handlers recorded.
 */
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

namespace {

void runFor(milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The program's real timers: many share one kernel timer, so ordering, stopping and
// re-arming must hold among them.
class TestSystemTimeSource : public QObject {
    Q_OBJECT
private slots:
    void firesInDeadlineOrderAndStopHolds();
    void longIntervalIsAccepted();
    void chainFiresOnTime();
};

void TestSystemTimeSource::firesInDeadlineOrderAndStopHolds()
{
    SystemTimeSource source;
    // Declared ahead of the timers, whose handlers hold a reference to it, so that it outlives
    // them.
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
    // The last deadline is 60 ms, which leaves 40 ms for a stopped or doubly armed timer to show
    // itself.
    runFor(100ms);
    QCOMPARE(fired, (QStringList{"rearmed", "early", "late"}));
    QVERIFY(!late->isActive());
}

void TestSystemTimeSource::longIntervalIsAccepted()
{
    SystemTimeSource source;
    auto hour = source.createTimer();
    bool fired = false;
    // 59 minutes 51.5 seconds. An interval cut down on its way to the system's timer could fire
    // within the 50 ms below.
    hour->setInterval(3591500ms);
    hour->setHandler([&] { fired = true; });
    hour->start();
    runFor(50ms);
    QVERIFY(hour->isActive());
    QVERIFY(!fired);
    hour->stop();
    QVERIFY(!hour->isActive());
}

void TestSystemTimeSource::chainFiresOnTime()
{
#ifdef Q_OS_WIN
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        QSKIP("Under Wine on a busy machine a step has come 11 ms late: that says nothing of "
              "the lateness on Windows");
#endif
    // A chain like the scan's: each handler arms the next.
    SystemTimeSource source;
    std::vector<std::unique_ptr<OneShotTimer>> timers;
    std::vector<double> lateness;
    steady_clock::time_point armed;
    QEventLoop done;
    // Even steps wait 50 ms and odd ones 10 ms, so the chain takes about 600 ms in all.
    for (int i = 0; i < 20; ++i) {
        timers.push_back(source.createTimer());
        timers.back()->setInterval(milliseconds(i % 2 ? 10 : 50));
    }
    for (int i = 0; i < 20; ++i) {
        timers[i]->setHandler([&, i] {
            // Measured from this step's own arming, so lateness does not add up: a 10 ms step
            // firing after 10.4 ms gives 0.4.
            lateness.push_back(duration<double, std::milli>(steady_clock::now() - armed).count()
                               - double(timers[i]->interval().count()));
            // The last step has no successor: it must return before timers[i + 1] is reached.
            if (i + 1 == 20)
                return done.quit();
            armed = steady_clock::now();
            timers[i + 1]->start();
        });
    }
    armed = steady_clock::now();
    timers[0]->start();
    // If a step never fires, this ends the loop and the count below fails instead of the test
    // hanging.
    QTimer::singleShot(5000, &done, &QEventLoop::quit);
    done.exec();
    QCOMPARE(lateness.size(), size_t(20));
#ifdef Q_OS_WIN
    // A multimedia timer counting whole milliseconds posts each tick to the event loop:
    // a step may come up to a millisecond early, and later than a timerfd's.
    const double earliest = -1.0, latest = 10.0;
#else
    const double earliest = 0.0, latest = 2.0;
#endif
    for (double late : lateness) {
        QVERIFY2(late >= earliest, qPrintable("fired early: " + QString::number(late)));
        QVERIFY2(late < latest, qPrintable(QString::number(late)));
    }
}

QTEST_GUILESS_MAIN(TestSystemTimeSource)
#include "tst_systemtimesource.moc"
