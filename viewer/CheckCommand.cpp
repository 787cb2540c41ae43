// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "CheckCommand.h"


#include "ConsolePlatform.h"
#include "OpenedLog.h"
#include "TerminalProgress.h"
#include "ViewerSettings.h"
#include "alarm/AcknowledgementStore.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmText.h"
#include "alarm/AlarmTracker.h"
#include "alarm/StaleRun.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogLines.h"
#include "viewlog/LogScanner.h"
#include "viewlog/Readings.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <optional>

namespace CheckCommand {

namespace {

// Judges one run of a log against alarm limits and reports the outcome as a monitoring line, as
// CSV or as a struct for a caller. The arguments are parsed first, then chooseRun() reads the run,
// limitsFor() finds the limits unless check() has already loaded them from a file, and judge()
// feeds the rows to an AlarmTracker. A step that fails leaves a text in an error string, which the
// caller tests before it uses the result. check() turns failures into exit code 3, alarms() into 1
// or 2, and judgedRun() hands them back in its struct.
struct Arguments {
    QStringList positional;
    QString limits;
    QString run;
    QString error;
};

// Reading starts at index 2, after the program and the mode option. Without runOption, --run falls
// through to the unknown options, since --alarms takes the run's number as a positional argument.
Arguments parse(const QStringList &arguments, bool runOption)
{
    Arguments result;
    for (int i = 2; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Points at the field that the option fills; nullptr means that the argument is no option
        // with a value.
        QString *value = a == QLatin1String("--limits")             ? &result.limits
                         : runOption && a == QLatin1String("--run") ? &result.run
                                                                    : nullptr;
        if (value) {
            // The increment steps onto the value, so the loop does not see it again as a file. An
            // option at the end of the line fails here, and so does a second one: "--limits a.ini
            // --limits b.ini" stops at the second --limits.
            if (++i == arguments.size() || !value->isEmpty()) {
                result.error = QStringLiteral("%1 needs one value").arg(a);
                return result;
            }
            *value = arguments[i];
        } else if (a.startsWith(QLatin1String("--"))) {
            result.error = QStringLiteral("unknown option %1").arg(a);
            return result;
        } else {
            result.positional << a;
        }
    }
    return result;
}

// The run to judge, read whole, or the reason there is none.
struct Chosen {
    RunData run;
    // Lets judge() decide whether the run may still be growing.
    bool lastOfFile = false;
    // Empty when the run can be used; the callers test it before they touch run.
    QString error;
};

// The run numbered `number`, or the last; its rows read are told to `progress`.
Chosen chooseRun(const QString &path, const QString &number, TerminalProgress *progress)
{
    Chosen chosen;
    const OpenedLog opened = OpenedLog::open(path);
    chosen.error = opened.error;
    // A file that did not open is not searched, so the reason from opening it is kept.
    const RunSummary *run = chosen.error.isEmpty() ? opened.pick(number, &chosen.error) : nullptr;
    if (!run)
        return chosen;
    // Compared by address: pick() points into the runs of `opened`, which therefore has to live as
    // long as `run` is used.
    chosen.lastOfFile = run == &opened.scan.runs.last();
    if (progress)
        progress->step(QStringLiteral("reading run %1").arg(run->number), qsizetype(run->rows));
    chosen.run = RunParser::readRun(opened.input.path, *run, &chosen.error, {}, {},
                                    progress ? progress->counter() : RowProgress());
    if (progress)
        progress->clear();
    // The path and the reason are filled in by one arg() call, so a percent sign and digit in the
    // path is not taken for a placeholder.
    if (!chosen.error.isEmpty())
        chosen.error = QStringLiteral("cannot read run %1 from %2: %3")
                           .arg(run->number)
                           .arg(path, chosen.error);
    return chosen;
}

// A range as monitoring plugins write it, where "~" stands for no lower bound and nothing after
// the colon for no upper one. Limits 2 and 5 give "2:5", a high limit of 5 alone "~:5", a low
// limit of 2 alone "2:", and no limit an empty text.
QString threshold(const std::optional<double> &low, const std::optional<double> &high)
{
    if (!low && !high)
        return QString();
    return (low ? QString::number(*low) : QStringLiteral("~")) + ':'
           + (high ? QString::number(*high) : QString());
}

// Performance data after the "|": each channel's last reading with its ranges.
QString performanceData(const RunData &run, const AlarmSettings &settings)
{
    QStringList data;
    for (int c : run.summary.channelsInUse()) {
        const ChannelLimits &l = settings.channels[size_t(c)];
        // A run without rows has no last reading; it and a reading without a value are both given
        // as U, the plugin format's mark for an undetermined value.
        const auto value =
            run.rows.isEmpty() ? std::nullopt : readingValue(run.rows.last().readings[size_t(c)]);
        // The label is quoted because it contains a space. The fields after it are the value, the
        // warning range and the critical range.
        QString item = QStringLiteral("'Vin %1'=%2;%3;%4")
                           .arg(c)
                           .arg(value ? QString::number(*value) : QStringLiteral("U"))
                           .arg(threshold(l.warningLow, l.warningHigh),
                                threshold(l.criticalLow, l.criticalHigh));
        // Empty ranges at the end are dropped, but one before a filled range keeps its place:
        // "=4.2;;" becomes "=4.2", while "=4.2;;0:5" stays, so that 0:5 is still read as the
        // critical range.
        while (item.endsWith(QLatin1Char(';')))
            item.chop(1);
        data << item;
    }
    return data.join(QLatin1Char(' '));
}

// The code is also the index into the names, so it must be 0 to 3 and the names must keep the
// order of ExitCode. Returning it lets a caller print and leave in one statement.
int say(int code, const QString &text)
{
    static const char *const states[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    const QByteArray line = QByteArray(states[code]) + " - " + text.toLocal8Bit() + '\n';
    // Flushed here because a buffered write may fail only at the flush. If the line did not get
    // out, the exit code becomes UNKNOWN rather than a state that nobody could read.
    if (std::fwrite(line.constData(), 1, size_t(line.size()), stdout) != size_t(line.size())
        || std::fflush(stdout) != 0)
        return Unknown;
    return code;
}

std::optional<AlarmSettings> limitsFor(const Arguments &args, const Chosen &chosen,
                                       const QString &path, QString *problem)
{
    // A limits file that cannot be loaded gives no settings and a text in `problem`. The stored
    // limits are looked up by path and test name, which is why the run has to be read first.
    if (!args.limits.isEmpty())
        return AlarmSettings::loadFile(args.limits, problem);
    auto settings = ViewerSettings::open();
    return AlarmSettings::stored(*settings, path, chosen.run.summary.testName);
}

// The run's alarms as the window shows them: its rows judged, the stale-run alarm for the
// file's last run still open, and the acknowledgements kept for it.
std::unique_ptr<AlarmTracker> judge(const Chosen &chosen, const QString &path,
                                    const AlarmSettings &settings, TerminalProgress *progress)
{
    const RunData &run = chosen.run;
    auto tracker = std::make_unique<AlarmTracker>(settings, run.summary.channelsInUse());
    if (progress)
        progress->step(QStringLiteral("judging the alarms of run %1").arg(run.summary.number),
                       run.rows.size());
    // Fed in file order, with the whole list and an index, so the tracker is handed the rows as
    // they were logged.
    for (qsizetype i = 0; i < run.rows.size(); ++i) {
        if (progress && i % kProgressRows == 0)
            progress->rowsDone(i);
        tracker->feed(run.rows, i);
    }
    if (progress)
        progress->clear();
    // Only the file's last run, without a stop line, can still be growing: the file's
    // last change is then its last row reaching the disk.
    if (chosen.lastOfFile && !run.summary.stopped) {
        // The outcome depends on the clock as well as on the file: the current time is handed over
        // with a deadline worked out from the file's last change and the period of its rows.
        const qint64 changed = QFileInfo(path).lastModified().toMSecsSinceEpoch();
        tracker->judgeStale(QDateTime::currentMSecsSinceEpoch(),
                            StaleRun::deadline(changed, StaleRun::period(run.rows)));
    }
    // What the viewer kept in its settings before the store, taken over as the window does;
    // a store it cannot write leaves them there, and the window tells why.
    AcknowledgementStore kept(path);
    // The acknowledgements come last, when the tracker has been through the rows and the stale-run
    // check. Older ones are taken over before forRun() is asked, so that they are among those
    // applied.
    auto viewerSettings = ViewerSettings::open();
    const QString notTakenOver = kept.takeOver(*viewerSettings);
    Q_UNUSED(notTakenOver)
    kept.forRun(run.summary.number, run.summary.firstStamp).applyTo(*tracker);
    return tracker;
}

} // namespace

int unknown(const QString &problem)
{
    // With a problem the line reads "problem; usage: ...", without one just the usage.
    return say(Unknown, (problem.isEmpty() ? QString() : problem + "; ")
                            + QStringLiteral("usage: tc8018-view --check FILE [--limits "
                                             "LIMITS.ini] [--run N]"));
}

int check(const QStringList &arguments)
{
    const Arguments args = parse(arguments, true);
    if (!args.error.isEmpty() || args.positional.size() != 1)
        return unknown(args.error);
    const QString path = args.positional.first();
    QString problem;
    std::optional<AlarmSettings> settings;
    // Loaded before the log is read, so a mistake in the limits file shows at once and not after a
    // long run has been read.
    if (!args.limits.isEmpty()) {
        settings = AlarmSettings::loadFile(args.limits, &problem);
        if (!settings)
            return say(Unknown, problem);
    }
    TerminalProgress progress;
    const Chosen chosen = chooseRun(path, args.run, &progress);
    if (!chosen.error.isEmpty())
        return say(Unknown, chosen.error);
    // Without a limits file, those the window keeps for the run; the not-a-number and
    // stale-run alarms need none.
    if (!settings)
        settings = limitsFor(args, chosen, path, &problem);

    const RunData &run = chosen.run;
    const std::unique_ptr<AlarmTracker> tracker = judge(chosen, path, *settings, &progress);

    // The exit codes rise with severity up to CRITICAL, so the highest one wins: a warning and a
    // critical alarm give max(1, 2) = 2. Alarms that have ended are counted but do not raise the
    // code.
    int code = Ok;
    QStringList active;
    int ended = 0;
    for (const Alarm &a : tracker->alarms()) {
        if (!a.active()) {
            ++ended;
            continue;
        }
        code = std::max(code, a.level == Alarm::Level::Critical ? int(Critical) : int(Warning));
        active << AlarmText::summary(a, run);
    }
    // The test name comes from the log, so it is escaped before it reaches a terminal. It is
    // filled in after the number, so a "%1" within it stays as it is.
    QString text =
        QStringLiteral("run %1 \"%2\": ")
            .arg(run.summary.number)
            .arg(LogLines::escapedForTerminal(run.summary.testName));
    if (active.isEmpty()) {
        text += run.rows.isEmpty() ? QStringLiteral("no rows yet")
                                   : QStringLiteral("%1 rows to %2, no active alarm")
                                         .arg(run.rows.size())
                                         .arg(LogLines::isoMinute(run.rows.last().stamp)
                                                  .replace(QLatin1Char('T'), QLatin1Char(' ')));
    } else {
        text += active.join(QStringLiteral("; "));
    }
    if (ended > 0)
        text += QStringLiteral(" (%1 earlier alarm(s) ended)").arg(ended);
    if (run.summary.stopped)
        text += QStringLiteral(", stopped");
    // Limits set on channels that the run does not use are told within the line, as the answer is
    // a single line; alarms() puts the same text on standard error.
    if (const QList<int> unused = settings->unusedWithLimits(run.summary.channelsInUse());
        !unused.isEmpty())
        text += QStringLiteral(" (") + AlarmSettings::unusedText(unused) + ')';
    const QString perf = performanceData(run, *settings);
    if (!perf.isEmpty())
        text += QStringLiteral(" | ") + perf;
    return say(code, text);
}

int alarms(const QStringList &arguments)
{
    const Arguments args = parse(arguments, false);
    // Exit code 2 means a wrong command line, 1 a failure to read or write, and 0 a written list,
    // whether or not it has alarms in it.
    if (!args.error.isEmpty() || args.positional.size() != 2) {
        std::fprintf(stderr,
                     "tc8018-view: %susage: tc8018-view --alarms N FILE [--limits LIMITS.ini]\n",
                     args.error.isEmpty() ? "" : qPrintable(args.error + "; "));
        return 2;
    }
    const QString path = args.positional[1];
    TerminalProgress progress;
    const Chosen chosen = chooseRun(path, args.positional[0], &progress);
    // Starting from the error of the read lets one test below cover both failures: with an error
    // there, no settings are looked up and `settings` stays empty.
    QString problem = chosen.error;
    std::optional<AlarmSettings> settings;
    if (problem.isEmpty())
        settings = limitsFor(args, chosen, path, &problem);
    if (!settings) {
        std::fprintf(stderr, "tc8018-view: %s\n", qPrintable(problem));
        return 1;
    }
    // Goes to standard error, so that a program reading the CSV does not find it among the rows.
    if (const QList<int> unused = settings->unusedWithLimits(chosen.run.summary.channelsInUse());
        !unused.isEmpty())
        std::fprintf(stderr, "tc8018-view: %s\n", qPrintable(AlarmSettings::unusedText(unused)));
    // The tracker is a temporary that lives to the end of this statement, long enough for the CSV
    // to be built from its alarms.
    const QByteArray csv =
        AlarmText::csv(chosen.run, judge(chosen, path, *settings, &progress)->alarms());
    makeStandardOutputBinary();
    if (std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout) != size_t(csv.size())
        || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tc8018-view: cannot write the alarms to standard output\n");
        return 1;
    }
    return 0;
}

JudgedRun judgedRun(const QString &path, const QString &number, const QString &limitsFile,
                    TerminalProgress *progress)
{
    // Not const, so that the rows can be moved on to the other overload instead of copied.
    Chosen chosen = chooseRun(path, number, progress);
    if (!chosen.error.isEmpty()) {
        JudgedRun judged;
        judged.error = chosen.error;
        return judged;
    }
    return judgedRun(path, std::move(chosen.run), chosen.lastOfFile, limitsFile, progress);
}

JudgedRun judgedRun(const QString &path, RunData run, bool lastOfFile, const QString &limitsFile,
                    TerminalProgress *progress)
{
    JudgedRun judged;
    // Packed into the types that the command line modes use, so that limitsFor() and judge() serve
    // this caller with the same rules.
    Chosen chosen;
    chosen.run = std::move(run);
    chosen.lastOfFile = lastOfFile;
    Arguments args;
    args.limits = limitsFile;
    const std::optional<AlarmSettings> settings = limitsFor(args, chosen, path, &judged.error);
    if (!settings)
        return judged;
    // Without a limit on a channel in use nothing is judged, not even the stale-run alarm, and
    // `alarms` stays unset. An empty list says something else: the run was judged and had no
    // alarm.
    if (settings->limitsOn(chosen.run.summary.channelsInUse())) {
        judged.alarms = judge(chosen, path, *settings, progress)->alarms();
        judged.limits = settings->channels;
    }
    // Moved last, because the limits and the judging above still read the run.
    judged.run = std::move(chosen.run);
    return judged;
}

} // namespace CheckCommand
