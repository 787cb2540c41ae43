// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "PublisherService.h"

#include "platform/CommandLineTable.h"
#include "platform/PlatformMapping.h"
#include "platform/StopRequests.h"
#include "publish/PublishSettings.h"
#include "publish/Publisher.h"
#include "service/EventLog.h"
#include "service/ServiceNames.h"
#include "service/WindowsService.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

using CommandLineTable::Option;

// Taken by command() before the publisher's own options.
constexpr Option kServiceOptions[] = {
    {"install-service", nullptr, nullptr, "--install-service --settings FILE",
     "install (or update) the service of FILE"},
    {"remove-service", nullptr, "name", "--remove-service NAME",
     "stop and remove the service NAME"},
    {"remove-all-services", nullptr, nullptr, "--remove-all-services",
     "stop and remove every publisher's service"},
};

// One description is shared by installing, removing and serving, so the service that is installed
// and the one that later runs agree. It is built on the first call and lasts as long as the
// process, which keeps the returned reference valid. The values are matched by position and
// several neighbours are strings, so two swapped ones would still compile. The stop's time follows
// Publisher::kOfflineWait plus 5 s, so a longer wait there lengthens it too.
const WindowsService::Kind &kind()
{
    // A start reads the state and the data file up to where it stopped; a stop waits for
    // the broker to take the offline status, then saves the state. Wrong settings and a
    // refused login need a person; a data file not there yet, a failure, is tried again.
    // Without --wait the first boot, with the network still coming up, would end it.
    static const WindowsService::Kind kind{
        QString::fromWCharArray(kPublisherServices),
        QStringLiteral("publish"),
        QStringLiteral("publish"),
        QStringLiteral("publisher"),
        QStringLiteral("tc8018 publisher (%1)"),
        QStringLiteral("Publishes the rows of a tc8018 data file to an MQTT broker, with the "
                       "settings %1."),
        {QStringLiteral("--wait")},
        std::chrono::milliseconds(10000),
        Publisher::kOfflineWait + std::chrono::milliseconds(5000),
        {PublishSettings::kBadSettings, Publisher::LoginRefused},
    };
    return kind;
}

// Adds the line end itself, so callers pass text without one.
void print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// Hands the status back unchanged, so that a caller can print and return its exit status in one
// statement. A success goes to standard output as it is; anything else goes to standard error with
// the program's name in front.
int tellOutcome(int status, const QString &message)
{
    print(status == WindowsService::kDone ? stdout : stderr,
          status == WindowsService::kDone ? message
                                          : QStringLiteral("tc8018-publish: %1").arg(message));
    return status;
}

// The folders of the files the service reads: the data file's, and the limits'.
QStringList readFolders(const PublishSettings &settings)
{
    // A relative path is resolved against the current folder, and the file need not exist yet.
    // When the data file and the limits lie in one folder, the list names that folder twice.
    QStringList folders{QFileInfo(settings.publisher.path).absolutePath()};
    if (!settings.limitsPath.isEmpty())
        folders << QFileInfo(settings.limitsPath).absolutePath();
    return folders;
}

// The list is taken by value because the option is removed from it; what is left is parsed like
// the arguments of an ordinary start.
int install(QStringList arguments)
{
    arguments.removeAll(QStringLiteral("--install-service"));
    // The counts include the program's name at index 0: "--install-service --settings a.conf"
    // leaves three entries, "--settings=a.conf" leaves two. Since the option was removed wherever
    // it stood, it may come before or after the settings.
    const bool onlySettings =
        (arguments.size() == 3 && arguments[1] == QLatin1String("--settings"))
        || (arguments.size() == 2 && arguments[1].startsWith(QLatin1String("--settings=")));
    // WindowsService::install gets just the settings path and the folders to read, so a further
    // option would pass the check below and then be lost to the service.
    if (!onlySettings) {
        print(stderr, QStringLiteral("tc8018-publish: give the settings file with --settings "
                                     "FILE, and nothing else, to --install-service (see "
                                     "tc8018-publish --help)"));
        return PublishSettings::kBadSettings;
    }
    // The settings checked as the service reads them.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    PublishSettings settings;
    QString error;
    if (!PublishSettings::parse(arguments, environment,
                                PlatformMapping::fromEnvironment(environment).dataFile, &settings,
                                &error)) {
        print(stderr, QStringLiteral("tc8018-publish: %1 (see tc8018-publish --help)").arg(error));
        return PublishSettings::kBadSettings;
    }
    QString message;
    const int status =
        WindowsService::install(kind(), settings.settingsPath, {}, readFolders(settings), &message);
    return tellOutcome(status, message);
}

} // namespace

// kind() is built here before publish() makes its QCoreApplication, so its values must not depend
// on one. StopRequests::request is the way in for a stop, which publish() connects to
// Publisher::stop().
int PublisherService::run(const std::function<int()> &publish)
{
    return WindowsService::run(kind(), publish, StopRequests::request);
}

// Begins with an empty line because publish() prints it directly after the publisher's own help.
QString PublisherService::usage()
{
    return QStringLiteral("\n"
                          "As a Windows service, one for each settings file, named after it "
                          "(furnace-2.conf is\n"
                          "tc8018-publish-furnace-2), keeping its state in "
                          "C:\\ProgramData\\tc8018\\publish\\furnace-2;\n"
                          "its notices also go to the event log. As an administrator:\n")
           + CommandLineTable::optionLines(kServiceOptions);
}

// Runs before PublishSettings::parse, and a nullopt lets publish() go on to it. The first service
// option found decides: "--install-service --remove-all-services" reaches install(), which refuses
// it because a second option is left over.
std::optional<int> PublisherService::command(const QStringList &arguments)
{
    const QString remove = QStringLiteral("--remove-service");
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString message;
        if (argument == QLatin1String("--install-service"))
            return install(arguments);
        if (argument == QLatin1String("--remove-all-services"))
            return tellOutcome(WindowsService::removeAll(kind(), &message), message);
        // The name may follow as its own argument or after "=". Testing for the "=" as well keeps
        // a longer option that merely begins the same way from matching.
        if (argument == remove || argument.startsWith(remove + QLatin1Char('='))) {
            // value() gives an empty string past the end of the list, so a missing name ends in
            // the refusal below instead of an index out of range.
            const QString name =
                argument == remove ? arguments.value(i + 1) : argument.mid(remove.size() + 1);
            // The program's name counts too: "--remove-service NAME" makes 3 entries,
            // "--remove-service=NAME" makes 2. Another option before a final "--remove-service"
            // also makes 3, but then the name is empty and is refused.
            if (name.isEmpty() || arguments.size() != (argument == remove ? 3 : 2)) {
                print(stderr, QStringLiteral("tc8018-publish: give the service's name to "
                                             "--remove-service, and nothing else (see "
                                             "tc8018-publish --help)"));
                return PublishSettings::kBadSettings;
            }
            return tellOutcome(WindowsService::remove(kind(), name, &message), message);
        }
    }
    return std::nullopt;
}

// publish() calls this after Publisher::start() and before the event loop, so wrong settings or a
// failed setup return without the service having been reported as running.
void PublisherService::started()
{
    WindowsService::running();
}

// The line is passed on with its level in front, such as the <3> that tellError() writes.
void PublisherService::notice(const QByteArray &line)
{
    EventLog::report(line);
}
