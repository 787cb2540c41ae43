#include "platform/SystemTimeSource.h"

#include <QSocketNotifier>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace {

// QTimer, even precise, wakes late by the slack the kernel adds to the event loop's
// poll timeout (about 0.1% of the interval on Linux): fine where nothing better exists.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }
    void start() override { m_timer.start(interval()); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

#ifdef Q_OS_LINUX
// A timerfd wakes the event loop through its file descriptor at the kernel timer's
// expiry, with none of the poll timeout's slack.
class TimerFdOneShotTimer final : public OneShotTimer {
public:
    explicit TimerFdOneShotTimer(int fd)
        : m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { onReadable(); });
    }
    ~TimerFdOneShotTimer() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

    void start() override
    {
        const auto ms = interval().count();
        itimerspec spec{};
        spec.it_value.tv_sec = ms / 1000;
        spec.it_value.tv_nsec = (ms % 1000) * 1000000L;
        if (ms <= 0)
            spec.it_value.tv_nsec = 1; // zero would disarm
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
        m_active = true;
    }
    void stop() override
    {
        if (!m_active)
            return;
        const itimerspec disarm{};
        ::timerfd_settime(m_fd, 0, &disarm, nullptr); // also clears a pending expiry
        m_active = false;
    }
    bool isActive() const override { return m_active; }

private:
    void onReadable()
    {
        std::uint64_t expirations = 0;
        // Nothing to read means the timer was stopped or re-armed after it became readable.
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations || !m_active)
            return;
        m_active = false;
        fire();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    bool m_active = false;
};
#endif

} // namespace

std::unique_ptr<OneShotTimer> SystemTimeSource::createTimer()
{
#ifdef Q_OS_LINUX
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0)
        return std::make_unique<TimerFdOneShotTimer>(fd);
#endif
    return std::make_unique<QtOneShotTimer>();
}
