// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-web: the data files' runs, charts and alarms in a browser, and their metrics for
// a monitoring system, served from the box itself.
#include "platform/CommandLineTable.h"
#include "web/Logins.h"
#include "web/WebFrontEnd.h"
#include "web/WebSettings.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// The exit codes of main and addUser. kExits feeds the same constants to the help text, so a
// changed value shows up there too.
constexpr int kStopped = 0;
constexpr int kFailed = 1;
constexpr int kBadSettings = 2;

using CommandLineTable::Exit;
using CommandLineTable::Option;

// One table feeds both the parser in main and the help text in usage(). main looks options up by
// these names as strings, so a renamed row needs the same change there. The version row carries no
// help text because the help row's text names both options.
constexpr Option kOptions[] = {
    {"listen", nullptr, "addr", "--listen ADDR:PORT", "where to listen (default 127.0.0.1:8018)"},
    {"settings", nullptr, "file", "--settings FILE",
     "listen, file.NAME, limits.NAME, acknowledgements.NAME,\n"
     "tls-cert, tls-key, users, viewing, max-connections,\n"
     "max-request-bytes"},
    {"users", nullptr, "file", "--users FILE", "the users who may log in to acknowledge alarms"},
    {"check", nullptr, nullptr, "--check",
     "check the settings, print what would be served, and exit"},
    {"add-user", nullptr, "name", "--add-user NAME",
     "add NAME to the users file (or give a new password), the\n"
     "password read from the terminal, or a line of standard input"},
    {"help", "h", nullptr, "--help, --version", nullptr},
    {"version", nullptr, nullptr, nullptr, nullptr},
};
constexpr Exit kExits[] = {
    {kStopped, "stopped"}, {kFailed, "failed"}, {kBadSettings, "bad settings"}};

QString usage()
{
    return QStringLiteral(
               "usage: tc8018-web [--listen ADDR:PORT] FILE...\n"
               "       tc8018-web --settings FILE [--check]\n"
               "       tc8018-web --add-user NAME --users FILE (or --settings FILE)\n"
               "Serves the runs, charts, alarms and downloads of tc8018 data files to a "
               "browser, and\ntheir metrics at /metrics, reading the files and never writing "
               "them.\n\n")
           + CommandLineTable::optionLines(kOptions) + QLatin1Char('\n')
           + CommandLineTable::exitLine(kExits);
}

// Carries a signal from the handler to the event loop: onSignal writes to [1], and the notifier in
// main watches [0]. The pipe must be open before a handler is installed, and main keeps that
// order.
int g_signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, even inside Qt or malloc, so the handler may only
// use async-signal-safe calls. write() is one and QCoreApplication::quit() is not, which is why
// quitting is left to the notifier. Which signal came, and the byte's value, make no difference.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Writes UTF-8 whatever the locale, and by length rather than as a format string, so a % in a path
// or error comes out unchanged.
void print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// A line from standard input, without echo when it is a terminal.
bool readSecret(const char *prompt, QByteArray *line)
{
    // A pipe or file gets no prompt and keeps its settings, so a script can simply feed the
    // password in.
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) != 0)
            return false;
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also drops whatever was typed before the echo went off, so stray early keys
        // don't end up in the password.
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
            return false;
    }
    char buffer[1024];
    // The result is kept rather than acted on at once: the echo must come back even when the input
    // ended without a line.
    const bool read = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the cursor is still on the prompt's line.
        std::fputc('\n', stderr);
    }
    if (!read)
        return false;
    *line = QByteArray(buffer);
    // "secret\r\n" becomes "secret", and a last line without a newline is taken as it is. Spaces
    // are kept as part of the password.
    while (line->endsWith('\n') || line->endsWith('\r'))
        line->chop(1);
    return true;
}

int addUser(const QString &users, const QString &name)
{
    if (users.isEmpty()) {
        print(stderr,
              QStringLiteral("tc8018-web: --add-user needs the users file: --users FILE, or "
                             "--settings FILE with users = FILE\n"));
        return kBadSettings;
    }
    QByteArray password, again;
    if (!readSecret("Password: ", &password)) {
        print(stderr, QStringLiteral("tc8018-web: no password was given on standard input\n"));
        return kFailed;
    }
    // Only someone typing blind is asked twice; piped input is read for one line. End of input at
    // the second prompt counts as a difference.
    if (::isatty(STDIN_FILENO) && (!readSecret("Again: ", &again) || again != password)) {
        print(stderr,
              QStringLiteral("tc8018-web: the two passwords differ; nothing was written\n"));
        return kFailed;
    }
    // An empty line passes readSecret as a valid read and is refused here.
    if (password.size() < 8) {
        print(stderr, QStringLiteral("tc8018-web: the password is shorter than 8 characters; "
                                     "nothing was written\n"));
        return kFailed;
    }
    QString error;
    if (!Logins::addUser(users, name, password, &error)) {
        print(stderr, QStringLiteral("tc8018-web: %1\n").arg(error));
        return kFailed;
    }
    print(stdout, QStringLiteral("%1 may now log in (%2)\n").arg(name, users));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The charts are drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tc8018-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TC8018_VERSION));

    QCommandLineParser parser;
    CommandLineTable::addOptions(parser, kOptions);
    const QString listenOption = QStringLiteral("listen");
    const QString settingsOption = QStringLiteral("settings");
    const QString usersOption = QStringLiteral("users");
    const QString addUserOption = QStringLiteral("add-user");
    const QString checkOption = QStringLiteral("check");
    // parse() only reports an error, where process() would print it and exit by itself; this way
    // main picks the wording and the exit code.
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr,
              QStringLiteral("tc8018-web: %1; see tc8018-web --help\n").arg(parser.errorText()));
        return kBadSettings;
    }
    // Help and version are answered before the settings are read, so they work even with a broken
    // settings file.
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, usage());
        return kStopped;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        print(stdout, QStringLiteral("tc8018-web %1\n").arg(QStringLiteral(TC8018_VERSION)));
        return 0;
    }
    WebSettings settings;
    QString error;
    // The file is read first, so that --users and --listen below replace what it set.
    if (parser.isSet(settingsOption) && !settings.read(parser.value(settingsOption), &error)) {
        print(stderr, QStringLiteral("tc8018-web: %1\n").arg(error));
        return kBadSettings;
    }
    if (parser.isSet(usersOption))
        settings.users = parser.value(usersOption);
    // Handled before the data files and problems(), so a user can be added without naming any file
    // to serve.
    if (parser.isSet(addUserOption))
        return addUser(settings.users, parser.value(addUserOption));
    if (parser.isSet(listenOption) && !settings.setListen(parser.value(listenOption), &error)) {
        print(stderr, QStringLiteral("tc8018-web: --listen %1\n").arg(error));
        return kBadSettings;
    }
    for (const QString &file : parser.positionalArguments())
        settings.addFile(file);
    // Each problem is printed before giving up, so one run shows the whole list.
    const QStringList problems = settings.problems();
    for (const QString &problem : problems)
        print(stderr, QStringLiteral("tc8018-web: %1\n").arg(problem));
    if (!problems.isEmpty())
        return kBadSettings;
    if (parser.isSet(checkOption)) {
        QString text = QStringLiteral("listen %1 on %2:%3\n")
                           .arg(settings.tlsCertificate.isEmpty() ? QStringLiteral("http")
                                                                  : QStringLiteral("https"),
                                settings.address.toString())
                           .arg(settings.port);
        for (const WebSettings::File &file : std::as_const(settings.files))
            text += QStringLiteral("file %1: %2%3\n")
                        .arg(file.name, file.path,
                             file.limits.isEmpty() ? QString()
                                                   : QStringLiteral(", limits ") + file.limits);
        text += QStringLiteral("viewing %1; acknowledging %2\n")
                    .arg(settings.viewingNeedsLogin ? QStringLiteral("after a login")
                                                    : QStringLiteral("open"),
                         settings.users.isEmpty()
                             ? QStringLiteral("off (no users file)")
                             : QStringLiteral("after a login (") + settings.users + ')');
        print(stdout, text);
        return 0;
    }

    // The settings are moved away here and must not be used below.
    WebFrontEnd web(std::move(settings));
    if (!web.start(&error)) {
        print(stderr, QStringLiteral("tc8018-web: %1\n").arg(error));
        return kFailed;
    }
    // SIGTERM, SIGINT and SIGHUP end the server from the event loop.
    if (::pipe(g_signalPipe) != 0) {
        std::perror("tc8018-web: pipe");
        return kFailed;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        // The byte has to be taken out, or the pipe would stay readable and the notifier would
        // fire again.
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    // The braces zero sa_flags, so the handler stays installed after a signal.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            std::perror("tc8018-web: sigaction");
            return kFailed;
        }
    }
    // A browser that closes its connection early would otherwise end the whole server; with the
    // signal ignored, the write fails with EPIPE instead.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        std::perror("tc8018-web: signal");
        return kFailed;
    }
    // Told only once the server has started and the handlers are in place, so whoever waits for
    // this line can already stop the server with a signal.
    print(stderr, QStringLiteral("tc8018-web: serving on port %1\n").arg(web.port()));
    // quit() makes exec() return 0, the same value as kStopped. The notifier and the front end are
    // then destroyed before app, which they were created after.
    return app.exec();
}
