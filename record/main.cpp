// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFiles.h"
#include "log/LogFilesLock.h"
#include "module/SystemPorts.h"
#include "platform/CommandLineTable.h"
#include "platform/PlatformMapping.h"
#include "platform/StopRequests.h"
#include "platform/SystemTimeSource.h"
#include "record/AlarmHook.h"
#include "record/Recorder.h"
#ifdef _WIN32
#include "record/RecorderService.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

using CommandLineTable::Exit;
using CommandLineTable::Option;

// The parser and the help both read this table, so an option added here is accepted and shown at
// once. The third field names the option's value and is null for an option without one.
constexpr Option kOptions[] = {
    {"settings", nullptr, "file", "--settings FILE",
     "the choices of the run, as key = value lines: port (Com1, Com2 or\n"
     "a device), rate, test, vin0 ... vin7, data, backup, limits, on-alarm"},
    {"check", nullptr, nullptr, "--check",
     "check the settings, print what would be logged, and exit"},
    {"help", "h", nullptr, "--help", "show this text"},
    {"version", nullptr, nullptr, "--version", "show the version"},
};
#ifdef _WIN32
// A table of its own, because these options are registered on Windows alone; elsewhere the parser
// refuses them as unknown. --install-service has no value: its file comes from --settings.
constexpr Option kServiceOptions[] = {
    {"install-service", nullptr, nullptr, "--install-service --settings FILE",
     "install (or update) the service of FILE"},
    {"remove-service", nullptr, "name", "--remove-service NAME",
     "stop and remove the service NAME"},
    {"remove-all-services", nullptr, nullptr, "--remove-all-services",
     "stop and remove every recorder's service"},
};
#endif
// This feeds the help text and sets no status itself, so a new exit status of the recorder needs
// its line here to be shown.
constexpr Exit kExits[] = {{Recorder::kStopped, "stopped"},
                           {Recorder::kFailed, "failed"},
                           {Recorder::kBadSettings, "bad settings"},
                           {Recorder::kFilesHeld, "the files are held by another logger"}};

// The option and exit parts come from the tables above; just the text around them is written here.
QString usage()
{
    using namespace CommandLineTable;
    QString text =
        QStringLiteral(
            "usage: tc8018-record --settings FILE [--check]\n"
            "Logs the module's eight channels into the data and backup files without a window,\n"
            "from start until SIGTERM, SIGINT or SIGHUP (Ctrl+C on Windows), which close the "
            "run\nwith a stop line.\n\n")
        + optionLines(kOptions)
        + QStringLiteral("\nNotices go to standard error, one line each: <3> error, <4> warning, "
                         "<6> notice.\n")
        + exitLine(kExits);
#ifdef _WIN32
    text += QStringLiteral(
                "\nAs a Windows service, one for each settings file, named after it "
                "(furnace-2.conf is\ntc8018-record-furnace-2); its notices also go to the event "
                "log. As an administrator:\n")
            + optionLines(kServiceOptions);
#endif
    return text;
}

// Adds no line end: callers bring their own, since some texts, such as the settings' description,
// run over several lines.
void print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// An error line to standard error and, as a service, to the event log.
void tellError(const QString &text)
{
    // Callers give neither level nor line end. The same bytes go to both places, so the two show
    // one wording.
    const QByteArray line = QStringLiteral("<3>%1\n").arg(text).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    ServiceNotify::notice(line);
}

#ifdef _WIN32
// What a service's installation or removal did, or the error line of what it could not do.
void tellOutcome(int status, const QString &message)
{
    // The status comes from WindowsService but is compared with the recorder's own kStopped, so
    // success must keep the same number in both.
    if (status == Recorder::kStopped)
        print(stdout, message + QLatin1Char('\n'));
    else
        tellError(message);
}
#endif

// The order of the steps matters: help, version and removal work without a settings file, an
// installation and a check need the settings read first, and only then is anything set up for a
// run. The value returned is the program's exit status.
int record(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tc8018-record"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TC8018_VERSION));

    QCommandLineParser parser;
    CommandLineTable::addOptions(parser, kOptions);
    const QString settingsOption = QStringLiteral("settings");
    const QString checkOption = QStringLiteral("check");
#ifdef _WIN32
    // Must come before parse(), which would otherwise report these options as unknown.
    CommandLineTable::addOptions(parser, kServiceOptions);
    const QString installOption = QStringLiteral("install-service");
    const QString removeOption = QStringLiteral("remove-service");
    const QString removeAllOption = QStringLiteral("remove-all-services");
#endif
    // parse() returns false on an error, where process() would print it and end the program
    // itself; so the message can go through tellError() and reach the event log as well.
    if (!parser.parse(QCoreApplication::arguments())) {
        QString problem = parser.errorText();
        // The parser's sentence is continued here: "Unknown option 'foo'." becomes "Unknown option
        // 'foo'; see tc8018-record --help".
        if (problem.endsWith(QLatin1Char('.')))
            problem.chop(1);
        tellError(QStringLiteral("tc8018-record: %1; see tc8018-record --help").arg(problem));
        return Recorder::kBadSettings;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, usage());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        print(stdout, QStringLiteral("tc8018-record %1\n").arg(QStringLiteral(TC8018_VERSION)));
        return 0;
    }
#ifdef _WIN32
    // Stands before the test for --settings because a removal needs just a name, or none. When
    // both options are given, --remove-all-services wins and the name is not used.
    if (parser.isSet(removeOption) || parser.isSet(removeAllOption)) {
        QString message;
        const int status =
            parser.isSet(removeAllOption)
                ? WindowsService::removeAll(recorderService(), &message)
                : WindowsService::remove(recorderService(), parser.value(removeOption), &message);
        tellOutcome(status, message);
        return status;
    }
#endif
    // Holds for --install-service and --check as for a run. A stray word is refused too, so a file
    // name given without --settings is not silently passed over.
    if (!parser.isSet(settingsOption) || !parser.positionalArguments().isEmpty()) {
        tellError(QStringLiteral("tc8018-record: give the settings file with --settings "
                                 "FILE, and nothing else; see tc8018-record --help"));
        return Recorder::kBadSettings;
    }

    // Not const: an installation adds the service's state folder to it, and a check replaces it
    // with the environment it is to look at.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef _WIN32
    // The service's settings are checked with the files where the service puts them.
    if (parser.isSet(installOption))
        environment.insert(
            QStringLiteral("STATE_DIRECTORY"),
            QDir::toNativeSeparators(WindowsService::stateFolder(
                recorderService(),
                WindowsService::nameFor(recorderService(), parser.value(settingsOption)))));
#endif
    // Made after the state folder is put in for an installation, and before --check replaces the
    // environment, so a check still maps from the environment the program was started with.
    const PlatformMapping mapping = PlatformMapping::fromEnvironment(environment);
    QString error;
    QString filesFrom;
    if (parser.isSet(checkOption))
        environment =
            RecordSettings::checkEnvironment(parser.value(settingsOption), environment, &filesFrom);
    std::optional<RecordSettings> settings =
        RecordSettings::read(parser.value(settingsOption), mapping, environment, &error);
    // The error is told as it stands, without the program's name in front, so read() has to give a
    // complete line.
    if (!settings) {
        tellError(error);
        return Recorder::kBadSettings;
    }
#ifdef _WIN32
    // Comes after the settings were read, so wrong ones are refused before any service is touched.
    // The recorder's two folders go into the first list and the second stays empty; the publisher
    // does the reverse with the folders it reads. Swapped lists would still compile.
    if (parser.isSet(installOption)) {
        QString message;
        const int status = WindowsService::install(recorderService(), parser.value(settingsOption),
                                                   {QFileInfo(settings->dataFile).absolutePath(),
                                                    QFileInfo(settings->backupFile).absolutePath()},
                                                   {}, &message);
        tellOutcome(status, message);
        return status;
    }
#endif
    if (parser.isSet(checkOption)) {
        // What the run would refuse at once, whoever holds the files: checked here too.
        const LogFilesLock::Refusal refusal =
            LogFilesLock::refusalFor(settings->dataFile, settings->backupFile);
        if (!refusal.isEmpty()) {
            // The arg() with several values fills all the places in one pass, so a file name that
            // itself holds "%2" is printed unchanged.
            tellError(QStringLiteral("%1: a run with these settings would not start: %2. %3, "
                                     "then check again.")
                          .arg(parser.value(settingsOption), refusal.reason, refusal.remedy));
            return Recorder::kBadSettings;
        }
        print(stdout, settings->describe());
        print(stdout, QStringLiteral("(%1)\n").arg(filesFrom));
        print(stdout, QStringLiteral("\nEach run begins with:\n"));
        // The lines come from LogFiles itself, with the test name and ranges just read, and are
        // already bytes; that is why they are written directly and not through print(), which
        // takes a QString.
        const QByteArray block = LogFiles::startBlockLines(
            settings->testName, QStringList(settings->ranges.begin(), settings->ranges.end()));
        std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
        return 0;
    }

    // Declared before the recorder and so destroyed after it: the object that asks for stops
    // outlives the one it stops.
    StopRequests stopRequests;
#ifdef _WIN32
    stopRequests.setService(WindowsService::isServing());
#endif
    // Done before the recorder exists, so a failure here ends the program with no run begun that
    // would need closing.
    if (!stopRequests.install(&error)) {
        tellError(QStringLiteral("tc8018-record: %1").arg(error));
        return Recorder::kFailed;
    }
    // The settings are moved into the recorder; nothing below may read them any more.
    Recorder recorder(std::move(*settings), makeSystemSerialPort(mapping.devices()),
                      std::make_unique<SystemTimeSource>(), environment);
    // For the tests: how long an alarm command may run before it is killed.
    bool ok = false;
    // An unset variable reads as an empty string, which toInt() turns down, so the usual limit
    // stays. "500" gives 500 ms, while "0", "-5" and "abc" change nothing.
    const int hookTimeoutMs =
        environment.value(QStringLiteral("TC8018_RECORD_HOOK_TIMEOUT_MS")).toInt(&ok);
    // alarmHook() may give null, so it is tested before use.
    if (ok && hookTimeoutMs > 0 && recorder.alarmHook())
        recorder.alarmHook()->setTimeout(std::chrono::milliseconds(hookTimeoutMs));
    QObject::connect(&stopRequests, &StopRequests::stopRequested, &recorder,
                     [&recorder](const QString &what) { recorder.stop(what); });
    // Queued, because QCoreApplication::exit() has no effect before the event loop runs; the
    // status is thus delivered inside the loop and becomes the result of exec().
    QObject::connect(
        &recorder, &Recorder::finished, &app, [](int status) { QCoreApplication::exit(status); },
        Qt::QueuedConnection);
    // Waits in the event queue until exec() runs, so the recorder starts with its connections made
    // and the loop working.
    QMetaObject::invokeMethod(
        &recorder, [&recorder] { recorder.start(); }, Qt::QueuedConnection);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef _WIN32
    // recorderService() is evaluated before record() creates the QCoreApplication, so it must not
    // need one. A stop comes in through StopRequests::request and reaches the recorder by the
    // connection made in record().
    return WindowsService::run(
        recorderService(), [argc, argv] { return record(argc, argv); }, StopRequests::request);
#else
    return record(argc, argv);
#endif
}
