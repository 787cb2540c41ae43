// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/Recorder.h"

#include "core/Logger.h"
#include "core/SamplingRates.h"
#include "module/MappedSerialPort.h"
#include "platform/TimeSource.h"
#include "record/AlarmHook.h"
#include "record/RecorderAlarms.h"

#include <QDir>

namespace {

// Runs the logger unattended and tells the outside world how it goes. The constructor wires the
// logger's signals to the message stream, the alarm rules and the service manager; start() chooses
// the port and hands over to tryStart(), which either announces a running recording or arms the
// retry timer to call it again. While a run goes on, scanStepped() and the keep-alive timer share
// the time of the last beat, so that together they feed the watchdog without flooding it. stop()
// ends the retries, closes the run and emits finished().
QStringList asList(const std::array<QString, kChannelCount> &ranges)
{
    return QStringList(ranges.begin(), ranges.end());
}

} // namespace

// The members are built in the order the header declares them. The logger takes the port and the
// time source by reference, so both must stay declared before it. The paths are read from
// m_settings, because the parameter is already moved from by then.
Recorder::Recorder(RecordSettings settings, std::unique_ptr<MappedSerialPort> port,
                   std::unique_ptr<TimeSource> timeSource, const QProcessEnvironment &environment,
                   std::FILE *messages)
    : m_settings(std::move(settings))
    , m_timeSource(std::move(timeSource))
    , m_port(std::move(port))
    , m_messages(messages)
    , m_notify(environment)
    , m_logger(std::make_unique<Logger>(*m_port, *m_timeSource,
                                        Logger::Paths{m_settings.dataFile, m_settings.backupFile}))
{
    connect(m_logger.get(), &Logger::notice, &m_logger->connections(),
            [this](NoticeText::Level level, const QString &text) { tell(level, text); });
    connect(m_logger.get(), &Logger::noticeAtExit, &m_logger->connections(),
            [this](const QString &text) { tellLines(text); });
    connect(m_logger.get(), &Logger::scanStepped, &m_logger->connections(),
            [this] { scanStepped(); });
    // m_hook stays null when the settings name no program, so the alarm callback below tests it at
    // each call.
    if (!m_settings.hookProgram.isEmpty())
        m_hook = new AlarmHook(
            m_settings.hookProgram, m_settings.hookArguments,
            [this](NoticeText::Level level, const QString &text) { tell(level, text); }, this);
    if (m_settings.limits) {
        m_alarms = std::make_unique<RecorderAlarms>(
            *m_settings.limits, m_settings.testName, asList(m_settings.ranges),
            [this](NoticeText::Level level, const QString &text) { tell(level, text); },
            [this](const QProcessEnvironment &variables) {
                if (m_hook)
                    m_hook->run(variables);
            });
        // Connected only where m_alarms was just made, so the lambda can use it without a test.
        connect(
            m_logger.get(), &Logger::rowLogged, &m_logger->connections(),
            [this](const RowStamp &stamp, const std::array<QByteArray, kChannelCount> &readings) {
                m_alarms->rowLogged(stamp, readings);
            });
    }
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Recorder::tryStart);
    // The end-of-scan wait may outlast the watchdog: while the scan waits in it, and no
    // longer than the wait lasts, the event loop vouches for it.
    if (m_notify.watchdogInterval().count() > 0) {
        // Two beats fall in each watchdog interval, so one late beat is not yet a missed one: an
        // interval of 30 s gives a beat every 15 s.
        m_keepAlive.setInterval(m_notify.watchdogInterval() / 2);
        // One interval is added to the rate's delay as slack. With a delay of 60 s and a watchdog
        // of 30 s, the beats from this timer end 90 s after the last scan step. A rate text
        // without a delay falls back on the initial one.
        const auto wait =
            SamplingRates::delayFor(m_settings.rate).value_or(ScanTimers::kInitialUserDelay)
            + m_notify.watchdogInterval();
        connect(&m_keepAlive, &QTimer::timeout, this, [this, wait] {
            const auto now = std::chrono::steady_clock::now();
            // All three must hold, so a scan that hangs anywhere but in its user delay gets no
            // beat from here and the watchdog can run out.
            if (m_logger->isRunning() && m_logger->timers().TimerUser().isActive()
                && now - m_lastStep <= wait) {
                m_lastAlive = now;
                m_notify.alive();
            }
        });
    }
}

// Left to the implicit order, m_alarms would be destroyed before the logger whose rows it
// receives, as it is declared after it.
Recorder::~Recorder()
{
    // The logger's timers and port go before the recorder they tell.
    m_logger.reset();
}

QByteArray Recorder::messageLine(NoticeText::Level level, const QString &text)
{
    const char *prefix = level == NoticeText::Level::Error     ? "<3>"
                         : level == NoticeText::Level::Warning ? "<4>"
                                                               : "<6>";
    QString line = text;
    // The pair goes first, so that a CRLF becomes one space and not two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return prefix + line.toUtf8() + '\n';
}

void Recorder::tell(NoticeText::Level level, const QString &text)
{
    // The set holds the text as the logger gave it, before it is worded. It is emptied when a run
    // starts, so a notice told after that run has stopped still gets through once.
    if (!m_logger->isRunning()) { // a start tried again tells each problem once
        if (m_toldWhileStarting.contains(text))
            return;
        m_toldWhileStarting.insert(text);
    }
    const QByteArray line =
        messageLine(level, NoticeText::worded(text, NoticeText::FrontEnd::Service));
    std::fwrite(line.constData(), 1, size_t(line.size()), m_messages);
    // Flushed at once, since a stream that is not a terminal may be buffered and would hold the
    // notice back.
    std::fflush(m_messages);
    ServiceNotify::notice(line);
}

// Lines of the files told as the recorder ends: each on a line of its own after the
// message, with the same prefix, so that they can be copied back whole.
void Recorder::tellLines(const QString &text)
{
    // Splitting gives at least one element even for an empty text, so takeFirst() below has
    // something to take.
    QStringList lines = text.split(QLatin1Char('\n'));
    QByteArray out =
        messageLine(NoticeText::Level::Error,
                    NoticeText::worded(lines.takeFirst(), NoticeText::FrontEnd::Service));
    // These lines are neither reworded nor joined, because they are file content.
    for (const QString &line : lines)
        out += "<3>" + line.toUtf8() + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), m_messages);
    std::fflush(m_messages);
    ServiceNotify::notice(out);
}

void Recorder::start()
{
    m_logger->startUp();
    // A device path wins over the port number, and a number other than 2 means Com1.
    if (!m_settings.device.isEmpty())
        m_port->setNamedDevice(m_settings.device);
    else
        m_logger->choosePort(m_settings.portNumber == 2 ? 2 : 1);
    m_logger->setPortMayComeLater(true);
    tryStart();
}

// Called by start() and by each expiry of m_retry. It ends in one of three ways: the run is on,
// the files belong to another logger and the recorder finishes, or the next try is armed.
void Recorder::tryStart()
{
    if (m_stopping)
        return;
    m_logger->start({m_settings.testName, m_settings.ranges, m_settings.rate});
    if (m_logger->isRunning()) {
        m_retrying = false;
        m_toldWhileStarting.clear();
        m_notify.ready();
        // The ready message counts as the first beat, so both beat paths measure from here.
        m_lastAlive = std::chrono::steady_clock::now();
        if (m_notify.watchdogInterval().count() > 0)
            m_keepAlive.start();
        tell(NoticeText::Level::Notice,
             QStringLiteral("Recording \"%1\" from %2 every %3 into the data file %4 and the "
                            "backup file %5.")
                 .arg(m_settings.testName, m_port->where(), m_settings.rate,
                      QDir::toNativeSeparators(m_settings.dataFile),
                      QDir::toNativeSeparators(m_settings.backupFile)));
        return;
    }
    if (m_logger->log().heldElsewhere()) {
        emit finished(kFilesHeld);
        return;
    }
    // Told at the first failure of a series; a start that succeeds clears m_retrying, so a later
    // series would be told again.
    if (!m_retrying)
        tell(NoticeText::Level::Warning,
             QStringLiteral("The run did not start; the recorder tries again every %1 s.")
                 .arg(kStartRetry.count() / 1000));
    m_retrying = true;
    // The service manager would kill a start that outlasts its time limit: it is told to
    // wait for the next try, which may wait for the disk twice (the hold, the start block),
    // and as long again to spare.
    m_notify.extendTimeout(2 * kStartRetry + 2 * m_logger->log().waits().start);
    // The timer is single-shot, so each failed try has to arm the next one.
    m_retry.start(kStartRetry);
}

void Recorder::stop(const QString &why)
{
    if (m_stopping)
        return;
    // Set before anything else, so that a second stop request returns early and no retry begins a
    // new run.
    m_stopping = true;
    m_notify.stopping();
    m_retry.stop();
    m_keepAlive.stop();
    // Read before the logger stops, as afterwards it could not tell a run that was closed from one
    // that never began.
    const bool wasRunning = m_logger->isRunning();
    m_logger->stop(); // the stop line, then the files are let go
    // The closing notice claims a stop line in both files, so it is told only when no kept line is
    // left unwritten. finished() is emitted either way.
    const int unwritten = m_logger->flushKeptLines();
    if (wasRunning && unwritten == 0)
        tell(NoticeText::Level::Notice,
             QStringLiteral("Stopped by %1: the run \"%2\" is closed by a stop line in both "
                            "files.")
                 .arg(why, m_settings.testName));
    emit finished(kStopped);
}

void Recorder::scanStepped()
{
    const auto interval = m_notify.watchdogInterval();
    if (interval.count() == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Noted at each step, even when no beat is sent, because the keep-alive timer measures the
    // scan's wait from it.
    m_lastStep = now;
    // Holds the beats to one per half interval: with 30 s, a step 10 s after the last beat sends
    // nothing and one at 15 s does.
    if (now - m_lastAlive < interval / 2)
        return;
    m_lastAlive = now;
    m_notify.alive();
}
