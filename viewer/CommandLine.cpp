// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "CommandLine.h"

#include "CheckCommand.h"
#include "ConsolePlatform.h"
#include "OpenedLog.h"
#include "TerminalProgress.h"
#include "ViewerWindow.h"
#include "chart/AlarmOverlay.h"
#include "chart/ChartPainter.h"
#include "chart/ImageExport.h"
#include "platform/PlatformMapping.h"
#include "viewlog/ChartData.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogLines.h"
#include "viewlog/ReadPlatform.h"
#include "viewlog/RunListing.h"
#include "workbook/XlsxExport.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Chooses what the viewer does from its command line and carries it out. wantsWindow(),
// drawsNothing() and displayMissing() look at the raw arguments without the parser, to tell what
// kind of start is needed. run() then parses, refuses combinations that do not belong together and
// hands over to one mode, whose result is the exit code: 0 for success, 1 for a failure, 2 for a
// wrong command line, while --check has codes of its own. Lists and CSV go to standard output,
// images and workbooks to OUT, and messages to standard error.
constexpr QSize kImageSize(1280, 720);

// The modes besides the window, in the order the messages name them: each needs no
// display; an image draws, so it needs a display platform (offscreen will do); a
// numbered mode takes the number of a run.
struct Mode {
    const char *option;
    bool draws;
    bool numbered;
};
// Read by modeList(), wantsWindow() and drawsNothing(). run() counts the modes from a list of its
// own, so a new mode has to be added in both places.
constexpr Mode kModes[] = {{"--list", false, false}, {"--csv", false, true},
                           {"--xlsx", false, true},  {"--image", true, true},
                           {"--check", false, false}, {"--alarms", false, true}};
// The options that answer by themselves and open no window.
constexpr const char *kAnswers[] = {"--help", "-h", "-?", "--help-all", "--version", "-v"};

// "--list, --csv, ... and --alarms", or with "or".
QString modeList(const char *last)
{
    // The last option is taken off so that the word can go before it: "and" gives "--list, --csv,
    // --xlsx, --image, --check and --alarms".
    QStringList options;
    for (const Mode &mode : kModes)
        options << QLatin1String(mode.option);
    const QString final = options.takeLast();
    return options.join(QStringLiteral(", ")) + QLatin1Char(' ') + QLatin1String(last)
           + QLatin1Char(' ') + final;
}

// Matches the option alone or with its value attached: for "--csv" both "--csv" and "--csv=3"
// count, but "--csvfile" does not.
bool isOption(const QByteArray &arg, const char *option)
{
    return arg == option || arg.startsWith(QByteArray(option) + '=');
}

// Returns the exit code 1, so a mode can end with "return fail(...)". A caller that ignores the
// result uses it for a mere notice.
int fail(const QString &message)
{
    const QByteArray text = "tc8018-view: " + message.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    return 1;
}

// Writes to standard output; on a failure, `reason` says the system's why.
bool writeOut(const QByteArray &bytes, QString *reason)
{
    makeStandardOutputBinary();
    // Cleared first, because a successful call need not reset errno and an older error would then
    // be given as the reason.
    errno = 0;
    // The flush belongs to the test: a full disk or a closed pipe may show only when the buffer is
    // written out.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0)
        return true;
    *reason = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write failed");
    return false;
}

QString writeOutProblem(const QString &what, const QString &reason)
{
    return QStringLiteral("cannot write %1 to standard output: %2. Send it to a file with "
                          "enough free space, or to a program that reads all of it.")
        .arg(what, reason);
}

// Whether the text is a run number: digits alone, 1 or more.
bool isRunNumber(const QString &text)
{
    bool ok = false;
    // The first character must be a digit, which turns away the signs and leading spaces that
    // toInt() would accept. "7" passes; "0", "+7", "-7" and "7x" do not, nor does a number too
    // large for an int.
    return !text.isEmpty() && text.front().isDigit() && text.toInt(&ok) > 0 && ok;
}

// Reads run `number` of the file for --csv and --image; `eachBlock` and `progress` as
// RunParser::readRun() takes them, after `found` saw the run's summary.
bool readRun(const QString &path, const QString &number, RunData *data, QString *problem,
             const std::function<void(const RunSummary &)> &found = {},
             const std::function<void(RunRows &)> &eachBlock = {}, const RowProgress &progress = {})
{
    const OpenedLog opened = OpenedLog::open(path);
    if (!opened.error.isEmpty()) {
        *problem = opened.error;
        return false;
    }
    const RunSummary *run = opened.pick(number, problem);
    if (!run)
        return false;
    // Told before any row is read, so that a caller can set up its progress or write a header
    // ahead of the first block.
    if (found)
        found(*run);
    QString error;
    *data = RunParser::readRun(opened.input.path, *run, &error, {}, eachBlock, progress);
    // The three texts go in with one arg() call, so that a percent sign in the path cannot shift
    // the others.
    if (!error.isEmpty()) {
        *problem = QStringLiteral("cannot read run %1 from %2: %3").arg(number, path, error);
        return false;
    }
    return true;
}

} // namespace

bool CommandLine::wantsWindow(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // What follows "--" is a file name, even if it looks like an option.
        if (arg == "--")
            break;
        for (const Mode &mode : kModes)
            if (isOption(arg, mode.option))
                return false;
        for (const char *answer : kAnswers)
            if (isOption(arg, answer))
                return false;
    }
    // Anything else counts as a wish for the window, an unknown option included; run() turns that
    // one away later.
    return true;
}

bool CommandLine::drawsNothing(int argc, char **argv)
{
    // Noted rather than returned at once, since a later argument can still ask for drawing: "--csv
    // 1 --image 2" must give false.
    bool dataMode = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--")
            break;
        const auto is = [&arg](const char *option) { return isOption(arg, option); };
        // Images draw, and the help lists the options of Qt's display platforms.
        if (is("--help") || is("-h") || is("-?") || is("--help-all"))
            return false;
        // A mode that draws settles the answer, whatever stands before it.
        for (const Mode &mode : kModes) {
            if (!is(mode.option))
                continue;
            if (mode.draws)
                return false;
            dataMode = true;
        }
        // Qt's options for its display platforms are taken only where there is one.
        for (const char *qtOption :
             {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-display",
              "-geometry", "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-reverse",
              "-session", "-style", "-stylesheet", "-widgetcount"})
            if (arg == qtOption || arg == QByteArray("-") + qtOption)
                return false;
    }
    // Without a mode the window is meant, so the answer is false.
    return dataMode;
}

CommandLine::CommandLine()
{
    m_parser.setApplicationDescription(
        QStringLiteral("Shows, exports and follows the runs of a tc8018 log file. Without an "
                       "option it opens a window on FILE, or on the logger's data file."));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOptions(
        {m_list, m_csv, m_spreadsheet, m_xlsx, m_image, m_check, m_alarms, m_limits, m_run});
    // Both names are in brackets because their number depends on the mode. The parser does not
    // enforce it; run() counts the files itself.
    m_parser.addPositionalArgument(QStringLiteral("FILE"),
                                   QStringLiteral("A tc8018 data file or backup file."),
                                   QStringLiteral("[FILE]"));
    m_parser.addPositionalArgument(QStringLiteral("OUT"),
                                   QStringLiteral("With --image: the image to write; with "
                                                  "--xlsx: the workbook."),
                                   QStringLiteral("[OUT]"));
}

// Returns 2, so that a script can tell a wrong command line from a mode that failed with 1.
int CommandLine::usageError(const QString &message)
{
    const QByteArray text =
        "tc8018-view: " + message.toLocal8Bit() + "\nTry 'tc8018-view --help' for the options.\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    return 2;
}

int CommandLine::run(bool displayMissing)
{
    // parse() reports an error instead of ending the program as process() would, which leaves the
    // message and the exit code to be chosen here.
    if (!m_parser.parse(QCoreApplication::arguments())) {
        // A monitoring agent reads any failure of --check as UNKNOWN.
        if (QCoreApplication::arguments().contains(QStringLiteral("--check"))) {
            QString problem = m_parser.errorText();
            // CheckCommand::unknown() goes on with "; usage: ...", so a full stop before it would
            // break the sentence.
            if (problem.endsWith(QLatin1Char('.')))
                problem.chop(1);
            return CheckCommand::unknown(problem);
        }
        return usageError(m_parser.errorText());
    }
    // process() prints the help (with the options every Qt program takes for --help-all)
    // or the version, and exits.
    if (m_parser.isSet(QStringLiteral("help-all")) || m_parser.isSet(QStringLiteral("help"))
        || m_parser.isSet(QStringLiteral("version")))
        m_parser.process(QCoreApplication::arguments());

    const QStringList files = m_parser.positionalArguments();
    int modes = 0;
    // Counted rather than looked up, so that two modes together are refused instead of the first
    // one winning.
    for (const QCommandLineOption *mode : {&m_list, &m_csv, &m_xlsx, &m_image, &m_check, &m_alarms})
        modes += int(m_parser.isSet(*mode));
    if (modes > 1)
        return usageError(QStringLiteral("choose one of ") + modeList("and"));
    // Handed over before the checks below, because those answer with exit code 2, which a
    // monitoring agent would read as CRITICAL.
    if (m_parser.isSet(m_check))
        return checkMode(files);
    if (m_parser.isSet(m_limits) && !m_parser.isSet(m_alarms) && !m_parser.isSet(m_xlsx)
        && !m_parser.isSet(m_image))
        return usageError(
            QStringLiteral("--limits goes with --check, --alarms, --xlsx or --image"));
    // --check has returned by now, so --run was given without it.
    if (m_parser.isSet(m_run))
        return usageError(QStringLiteral("--run goes with --check"));
    if (m_parser.isSet(m_alarms)) {
        // A result other than 0 is the exit code of a message already printed.
        if (const int bad = badRunNumber(m_alarms))
            return bad;
        return alarmsMode(files);
    }
    if (m_parser.isSet(m_spreadsheet) && !m_parser.isSet(m_csv))
        return usageError(QStringLiteral("--for-spreadsheet goes with --csv N FILE"));
    // --image and --xlsx need the log and the file to write; the other modes need the log alone.
    const int wanted = m_parser.isSet(m_image) || m_parser.isSet(m_xlsx) ? 2 : 1;
    if (modes == 1 && files.size() != wanted)
        return usageError(m_parser.isSet(m_image)  ? QStringLiteral("--image N takes FILE and OUT")
                          : m_parser.isSet(m_xlsx) ? QStringLiteral("--xlsx N takes FILE and OUT.xlsx")
                                                   : QStringLiteral("give one FILE"));
    // Without a mode no file is fine too: windowMode() then finds the logger's data file.
    if (modes == 0 && files.size() > 1)
        return usageError(QStringLiteral("the window opens one FILE"));
    // The options not given pass as good, so the three can be tested in one loop.
    for (const QCommandLineOption *numbered : {&m_csv, &m_xlsx, &m_image})
        if (const int bad = badRunNumber(*numbered))
            return bad;
    // From here on files[0], and files[1] for the two modes that write a file, are known to exist
    // from the count above.
    if (m_parser.isSet(m_list))
        return listMode(files[0]);
    if (m_parser.isSet(m_csv))
        return csvMode(files[0]);
    if (m_parser.isSet(m_image))
        return imageMode(files[0], files[1]);
    if (m_parser.isSet(m_xlsx))
        return xlsxMode(files[0], files[1]);
    // Asked after the modes, since just the window needs a display here, and after the checks, so
    // that a wrong command line is reported as such even without one.
    if (displayMissing)
        return fail(noDisplayMessage());
    return windowMode(files.value(0));
}

int CommandLine::badRunNumber(const QCommandLineOption &mode)
{
    // An option that was not given counts as good; 0 means go on.
    if (!m_parser.isSet(mode) || isRunNumber(m_parser.value(mode)))
        return 0;
    // The value is repeated in the message, so it is escaped for the terminal first.
    return usageError(QStringLiteral("--%1 takes the number of a run (1, 2, ...) as --list "
                                     "shows them, not \"%2\"")
                          .arg(mode.names().constFirst(),
                               LogLines::escapedForTerminal(m_parser.value(mode))));
}

QString CommandLine::noDisplayMessage()
{
    // The value of DISPLAY is shown because an empty or wrong one is a usual cause, for instance
    // in a remote shell.
    return QStringLiteral("cannot open the window: no display can be reached (DISPLAY is "
                          "\"%1\"). Run it in a desktop session, or use %2, which need no "
                          "display.")
        .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")), modeList("or"));
}

bool CommandLine::displayMissing(int argc, char **argv)
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false; // the desktop is the display
#endif
    // One of these being set is enough. No connection is tried, so a false answer does not promise
    // that the display can be reached.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    // Qt takes the platform from the command line too, with one dash or two, and a platform named
    // there may need no display.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return false;
    return true;
}

int CommandLine::listMode(const QString &file)
{
    const OpenedLog opened = OpenedLog::open(file);
    if (!opened.error.isEmpty())
        return fail(opened.error);
    // The system's encoding: UTF-8 on Linux, the ANSI code page of a Windows console.
    QString reason;
    // The table is built whole before it is written, so a failure here is one of the output and
    // not of the log.
    if (!writeOut(RunListing::table(opened.scan).toLocal8Bit(), &reason))
        return fail(writeOutProblem(QStringLiteral("the list"), reason));
    return 0;
}

int CommandLine::csvMode(const QString &file)
{
    const CsvStyle style = m_parser.isSet(m_spreadsheet) ? CsvStyle::spreadsheet(QLocale::system())
                                                         : CsvStyle::plain();
    // Written as it is read, a block at a time: a run of millions of rows is never held.
    RunData data;
    // Kept apart from `data`, which is filled in when the reading is over, while the blocks need
    // the summary as they arrive.
    RunSummary summary;
    QString problem, reason;
    // Once a write has failed this stays false: later blocks are not tried, and `reason` keeps the
    // first cause.
    bool written = true;
    const auto write = [&](const QByteArray &block) {
        written = written && writeOut(block, &reason);
        return written;
    };
    TerminalProgress progress(true);
    const bool read = readRun(
        file, m_parser.value(m_csv), &data, &problem,
        [&](const RunSummary &run) {
            // readRun() calls this before the first block, so the summary is there for the rows
            // and the header comes out above them.
            summary = run;
            progress.step(QStringLiteral("writing run %1 as CSV").arg(run.number),
                          qsizetype(run.rows));
            write(csvHeader(run, style));
        },
        [&](RunRows &rows) {
            // After a failed write the remaining blocks are read but no longer turned into CSV.
            if (written)
                writeCsvRows(summary, rows, style, write);
            // Emptied even when nothing was written, so that the blocks do not pile up in memory.
            rows = RunRows();
        },
        progress.counter());
    progress.clear();
    // Tested before the read error, so that a broken output is named first if both went wrong.
    if (!written)
        return fail(writeOutProblem(QStringLiteral("the CSV"), reason));
    // Rows from before the error may already be on standard output; the exit code tells that they
    // are not the whole run.
    if (!read)
        return fail(problem);
    return 0;
}

int CommandLine::imageMode(const QString &file, const QString &out)
{
    RunData data;
    QString problem;
    TerminalProgress progress;
    const auto found = [&progress](const RunSummary &run) {
        progress.step(QStringLiteral("reading run %1").arg(run.number), qsizetype(run.rows));
    };
    if (!readRun(file, m_parser.value(m_image), &data, &problem, found, {}, progress.counter())) {
        progress.clear();
        return fail(problem);
    }
    // Takes the number from `data` now, because the run is moved out of it just below.
    progress.step(QStringLiteral("drawing the chart of run %1").arg(data.summary.number), 0);
    // With the limits of --limits, or those the window keeps for the run, as it shows them.
    const CheckCommand::JudgedRun judged =
        CheckCommand::judgedRun(file, std::move(data), false, m_parser.value(m_limits));
    // The run was passed as not the file's last, which keeps the stale-run check out: the image
    // does not change with the time at which it is drawn.
    if (!judged.error.isEmpty()) {
        progress.clear();
        return fail(judged.error);
    }
    ChartData chart = ChartData::forRun(judged.run);
    chart.setAxisChoice(ChartData::AxisChoice::Chosen);
    // Stays unset when no limit applies to a channel in use; the chart is then drawn without an
    // overlay.
    std::optional<ChartAlarms> alarms;
    if (judged.alarms)
        alarms = ChartAlarms::of(judged.limits, *judged.alarms, chart, false);
    // The image shows the run from end to end; no part of it can be chosen here.
    const auto [x0, x1] = ChartPainter::fullRange(chart);
    const bool saved = saveChartImage(out, chart, x0, x1, kImageSize, judged.run.summary, &problem,
                                      alarms ? &*alarms : nullptr);
    // Cleared before a message is printed, so that the two do not end up on the same terminal
    // line.
    progress.clear();
    if (!saved)
        return fail(QStringLiteral("cannot write %1: %2. Choose another folder or file name.")
                        .arg(out, problem));
    return 0;
}

int CommandLine::xlsxMode(const QString &file, const QString &out)
{
    const QString number = m_parser.value(m_xlsx);
    // Checked before the log is opened, so that a wrong name costs no reading. Upper case passes
    // too: "RUN.XLSX" is accepted.
    if (!out.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return usageError(QStringLiteral("%1 does not end in .xlsx: name the workbook OUT.xlsx").arg(out));
    TerminalProgress progress;
    const CheckCommand::JudgedRun judged =
        CheckCommand::judgedRun(file, number, m_parser.value(m_limits), &progress);
    if (!judged.error.isEmpty())
        return fail(judged.error);
    XlsxExport::Source source;
    source.file = file;
    source.fileIdentity = XlsxExport::identityText(file);
    // Points into `judged`, which must outlive the write; nullptr says that no limits applied,
    // which differs from an empty list of alarms.
    source.alarms = judged.alarms ? &*judged.alarms : nullptr;
    source.program = QStringLiteral("tc8018-view %1").arg(QCoreApplication::applicationVersion());
    const qsizetype rows = judged.run.rows.size();
    progress.step(QStringLiteral("writing run %1 as a workbook").arg(number), rows);
    // The count reaching the number of rows marks the change from writing to packing: with 500
    // rows, 499 is still told as rows done and 500 starts the packing step. A run without rows
    // goes to packing at the first call.
    source.progress = [&](qsizetype done) {
        if (done < rows)
            return progress.rowsDone(done);
        progress.step(QStringLiteral("packing the workbook of run %1").arg(number), 0);
        return true;
    };
    const XlsxExport::Result result = XlsxExport::write(out, judged.run, source);
    progress.clear();
    if (!result.ok)
        return fail(QStringLiteral("cannot write %1: %2. Nothing was written there; choose a "
                                   "folder that exists, that you may write to and that has room.")
                        .arg(out, result.error));
    // A notice, not a failure: the result of fail() is dropped and the exit code stays 0, since
    // the workbook is complete.
    if (result.sheets.size() > 1)
        fail(QStringLiteral("run %1 has %2 rows, more than one sheet holds: they go on the sheets %3")
                 .arg(number)
                 .arg(judged.run.rows.size())
                 .arg(result.sheets.join(QStringLiteral(", "))));
    return 0;
}

int CommandLine::windowMode(const QString &file)
{
    ViewerWindow window;
    // Without a file the environment decides which data file is opened, the same mapping that the
    // platform code offers.
    window.openFile(
        file.isEmpty()
            ? PlatformMapping::fromEnvironment(QProcessEnvironment::systemEnvironment()).dataFile
            : file);
    window.show();
    // The window is a local object, so it lives until the event loop has ended.
    return QApplication::exec();
}

// The alarm modes check their own arguments, so that --check answers UNKNOWN for any
// mistake, as a monitoring agent expects.
int CommandLine::checkMode(const QStringList &files)
{
    // Rebuilt in the shape that CheckCommand parses: program, mode, then the rest from index 2.
    // The order the user chose no longer matters, and "--limits=a.ini", which the Qt parser
    // accepts, becomes the two arguments that are expected there.
    QStringList arguments{QCoreApplication::arguments().value(0), QStringLiteral("--check")};
    arguments << files;
    if (m_parser.isSet(m_limits))
        arguments << QStringLiteral("--limits") << m_parser.value(m_limits);
    if (m_parser.isSet(m_run))
        arguments << QStringLiteral("--run") << m_parser.value(m_run);
    return CheckCommand::check(arguments);
}

int CommandLine::alarmsMode(const QStringList &files)
{
    // The number goes in front of the files, because CheckCommand::alarms() takes the first
    // positional argument as the run and the second as the log.
    QStringList arguments{QCoreApplication::arguments().value(0), QStringLiteral("--alarms"),
                          m_parser.value(m_alarms)};
    arguments << files;
    // Left out when not given, so that the limits the window keeps for the run are used.
    if (m_parser.isSet(m_limits))
        arguments << QStringLiteral("--limits") << m_parser.value(m_limits);
    return CheckCommand::alarms(arguments);
}
