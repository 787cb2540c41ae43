// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/ServedLog.h"

#include "alarm/StaleRun.h"

#include <QDateTime>
#include <QFileInfo>

// Keeps one data file's list of runs and at most two parsed runs with chart and alarms: the last
// one, which may still grow, and one other that was asked for. open() scans the file, reads the
// last run and lets the followed log go on from there; linesAppended() then feeds new lines to the
// run. run() gives a kept run or reads another, a long one through BackgroundRunRead, whose result
// runReadOffTheLoop() takes in. The Run pointers belong to this object and end when a run is
// replaced, so callers must not keep them.
ServedLog::ServedLog(WebSettings::File file, QObject *parent)
    : QObject(parent)
    , m_file(std::move(file))
    , m_store(m_file.path, m_file.acknowledgements)
{
    // Given in the viewer's window, on another page or on another computer: taken within
    // a second.
    connect(&m_store, &AcknowledgementStore::changed, this, &ServedLog::takeAcknowledgements);
    m_store.watch();
}

ServedLog::~ServedLog() = default;

void ServedLog::open()
{
    m_log = std::make_unique<FollowedLog>(m_file.path);
    // open() also runs when the file was shortened or replaced, so what was parsed from the old
    // content goes first, a read under way included. m_limits stays as it was if the limits file
    // cannot be read.
    m_parser.reset();
    m_last.reset();
    m_other.reset();
    m_read.reset();
    m_failedNumber = 0;
    m_problem.clear();
    if (!m_file.limits.isEmpty()) {
        QString why;
        if (const auto limits = AlarmSettings::loadFile(m_file.limits, &why))
            m_limits = *limits;
        else
            m_problem = QStringLiteral("its limits cannot be read: %1").arg(why);
    }
    LogScanner scanner;
    const LogScanner::Result scan = LogScanner::scanFile(m_file.path, {}, &scanner);
    const bool missing = !QFileInfo::exists(m_file.path);
    // A file that is not there is told apart from one that cannot be read, because linesAppended()
    // clears the problem by looking for "not there yet" in its text. The two texts must change
    // together.
    if (!scan.error.isEmpty() && !missing)
        m_problem = QStringLiteral("cannot read %1: %2").arg(m_file.path, scan.error);
    else if (missing)
        m_problem = QStringLiteral("%1 is not there yet: it is shown once the logger writes it")
                        .arg(m_file.path);
    m_runs = scanner.runs();
    m_lastAppend = QFileInfo(m_file.path).lastModified().toMSecsSinceEpoch();
    if (!m_runs.isEmpty()) {
        QString why;
        m_last = readRun(m_runs.last(), !m_runs.last().stopped, &why);
        if (!m_last)
            m_problem = why;
    }
    // The scanner is moved into the followed log, which goes on from its state; that is why m_runs
    // was taken from it above. start() comes last, once the signals are connected and the last run
    // is in place.
    m_log->followOn(std::move(scanner), scan.error.isEmpty() ? scan.file : LogInput::Identity());
    connect(m_log.get(), &FollowedLog::linesAppended, this, &ServedLog::linesAppended);
    connect(m_log.get(), &FollowedLog::changed, this, [this](FollowedLog::Change change) {
        readAgain(change == FollowedLog::Change::Shortened
                      ? QStringLiteral("it became shorter")
                      : QStringLiteral("another file now stands under its name"));
    });
    m_log->start();
}

void ServedLog::readAgain(const QString &why)
{
    qInfo("tc8018-web: %s: %s; reading it again", qPrintable(m_file.path), qPrintable(why));
    // Not from inside the followed log's own signal: opening again replaces it.
    QTimer::singleShot(0, this, [this] {
        open();
        emit rowsAppended(int(m_runs.size()), 0);
    });
}

std::unique_ptr<ServedLog::Run> ServedLog::readRun(const RunSummary &summary, bool following,
                                                   QString *error)
{
    QString why;
    RunData data = RunParser::readRun(m_file.path, summary, &why);
    if (!why.isEmpty()) {
        *error = QStringLiteral("cannot read run %1 from %2: %3")
                     .arg(summary.number)
                     .arg(m_file.path, why);
        return nullptr;
    }
    ChartData chart = ChartData::forRun(data);
    return keptRun(std::move(data), std::move(chart), following);
}

std::unique_ptr<ServedLog::Run> ServedLog::keptRun(RunData data, ChartData chart, bool following)
{
    auto run = std::make_unique<Run>();
    run->data = std::move(data);
    run->chart = std::move(chart);
    // The axes as the viewer's window and its images choose them.
    run->chart.setAxisChoice(ChartData::AxisChoice::Chosen);
    run->following = following;
    const RunSummary &summary = run->data.summary;
    run->alarms.setRun(run->data, m_limits, following, m_lastAppend,
                       m_store.forRun(summary.number, summary.firstStamp));
    // There is one parser, and it belongs to m_last. Only open() and linesAppended() may therefore
    // ask for a run to be followed; the runs kept in m_other are read with false.
    if (following)
        m_parser = std::make_unique<RunParser>(RunParser::following(run->data.summary));
    return run;
}

void ServedLog::runReadOffTheLoop()
{
    // Outcome and number are taken before the reader is let go. With m_read empty, reading() is
    // false by the time runRead() is emitted, so a listener that calls run() gets the run or the
    // reason.
    BackgroundRunRead::Outcome outcome = m_read->takeOutcome();
    const int number = m_readNumber;
    // Not from inside its own signal: the read's thread is joined once it is let go.
    m_read.release()->deleteLater();
    if (!outcome.error.isEmpty()) {
        m_failedNumber = number;
        m_failure = QStringLiteral("cannot read run %1 from %2: %3")
                        .arg(number)
                        .arg(m_file.path, outcome.error);
        qWarning("tc8018-web: %s", qPrintable(m_failure));
    } else if (number <= m_runs.size() && !(m_last && m_last->data.summary.number == number)) {
        // The result is dropped when the list no longer reaches this number or when the run is
        // already kept as the last one. Otherwise it replaces the other run.
        m_other = keptRun(std::move(outcome.run), std::move(outcome.chart), false);
    }
    emit runRead(number);
}

ServedLog::Run *ServedLog::run(int number, QString *error)
{
    if (number < 1 || number > m_runs.size()) {
        *error = QStringLiteral("%1 has no run %2").arg(m_file.name).arg(number);
        return nullptr;
    }
    if (m_last && m_last->data.summary.number == number)
        return m_last.get();
    if (m_other && m_other->data.summary.number == number)
        return m_other.get();
    if (m_failedNumber == number) { // told once; asked again, it is read again
        m_failedNumber = 0;
        *error = m_failure;
        return nullptr;
    }
    const RunSummary &summary = m_runs[number - 1];
    if (reading(number)) {
        *error = QStringLiteral("run %1 of %2 is being read").arg(number).arg(m_file.name);
        return nullptr;
    }
    // Only a run over this size is read on a thread; a shorter one is read below before the
    // answer. Callers tell "being read" from a failure by reading(number), since both give null.
    if (summary.endOffset - summary.startOffset > BackgroundRunRead::kReadAtOnceBytes) {
        // A run asked for before this one is read no further.
        m_read = std::make_unique<BackgroundRunRead>(m_file.path, summary);
        m_readNumber = number;
        connect(m_read.get(), &BackgroundRunRead::finished, this, &ServedLog::runReadOffTheLoop);
        *error = QStringLiteral("run %1 of %2 is being read").arg(number).arg(m_file.name);
        return nullptr;
    }
    auto read = readRun(summary, false, error);
    if (!read)
        return nullptr;
    m_other = std::move(read);
    return m_other.get();
}

bool ServedLog::stale() const
{
    if (!m_last || !m_last->following)
        return false;
    for (const Alarm &alarm : m_last->alarms.alarms())
        if (alarm.kind == Alarm::Kind::Stale && alarm.ongoing())
            return true;
    return false;
}

void ServedLog::linesAppended(const QByteArray &lines)
{
    const qsizetype runsBefore = m_runs.size();
    m_runs = m_log->runs(); // which have taken the lines already
    m_lastAppend = QDateTime::currentMSecsSinceEpoch();
    // One append can end a run and begin the next. If it holds the last rows and stop line of run
    // 4 and the start of run 5, run 4 takes its rows here and is closed; then the longer list
    // makes the block below read run 5 from the file. Listeners are told of both, run 4 first.
    if (m_last && m_parser) {
        Run &run = *m_last;
        const qsizetype rowsBefore = run.data.rows.size();
        run.chart.releaseRows();
        const bool open = m_parser->feedLinesInto(lines, &run.data.rows);
        // The summary is renewed from the list before chart and alarms take the rows, as both are
        // given run.data with it.
        run.data.summary = m_runs[run.data.summary.number - 1];
        run.chart.appendRows(run.data, rowsBefore);
        run.alarms.appendRows(run.data, rowsBefore);
        if (!open) {
            m_parser.reset();
            run.following = false;
            run.alarms.runClosed();
        }
        emit rowsAppended(run.data.summary.number, rowsBefore);
    }
    // A new run began: it is the one followed now.
    if (!m_runs.isEmpty() && (m_runs.size() > runsBefore || !m_last)) {
        // Reached as well when there is a run but none is kept, so a last run that could not be
        // read is tried again with the next append.
        QString why;
        m_parser.reset();
        if (m_last)
            m_last->alarms.runClosed();
        m_last = readRun(m_runs.last(), !m_runs.last().stopped, &why);
        if (!m_last)
            m_problem = why;
        else if (m_problem.contains(QLatin1String("not there yet")))
            m_problem.clear();
        emit rowsAppended(int(m_runs.size()), 0);
    }
}

bool ServedLog::acknowledge(int number, const QString &alarmKey, const QString &user,
                            QString *error)
{
    Run *shown = run(number, error);
    if (!shown)
        return false;
    const QVector<Alarm> &alarms = shown->alarms.alarms();
    for (qsizetype i = 0; i < alarms.size(); ++i) {
        if (alarms[i].key() != alarmKey)
            continue;
        // A second acknowledgement succeeds without being stored: the first user's name and time
        // stay.
        if (alarms[i].acknowledged())
            return true;
        Alarm alarm = alarms[i];
        alarm.ackMsecs = QDateTime::currentMSecsSinceEpoch();
        alarm.ackUser = user;
        // Kept for good first: an acknowledgement the store refused is not shown as given.
        const AcknowledgementStore::Result kept =
            m_store.add(alarm, number, shown->data.summary.firstStamp, QStringLiteral("web"));
        if (!kept.ok) {
            *error = kept.error;
            return false;
        }
        shown->alarms.acknowledge({i}, kept.entry.msecs, kept.entry.user);
        emit alarmsChanged(number);
        return true;
    }
    *error = QStringLiteral("run %1 of %2 has no such alarm").arg(number).arg(m_file.name);
    return false;
}

void ServedLog::takeAcknowledgements()
{
    // Only the two kept runs need this; another run gets its acknowledgements from the store in
    // keptRun() when it is read.
    for (Run *kept : {m_last.get(), m_other.get()}) {
        if (!kept)
            continue;
        const RunSummary &summary = kept->data.summary;
        kept->alarms.acknowledged(m_store.forRun(summary.number, summary.firstStamp));
        emit alarmsChanged(summary.number);
    }
}
