// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-publish: every row of a tc8018 data file, published to an MQTT broker.
#include "platform/PlatformMapping.h"
#include "publish/MqttClient.h"
#include "publish/PublishSettings.h"
#include "publish/Publisher.h"

#include <QCoreApplication>

#include <cstdio>

#ifdef _WIN32
#include "record/StopRequests.h"
#else
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>
#endif

namespace {

constexpr int kUsageExit = 2;
#ifndef _WIN32
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    PublishSettings settings;
    QString error;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!PublishSettings::parse(app.arguments(), environment,
                                PlatformMapping::fromEnvironment(environment).dataFile, &settings,
                                &error)) {
        std::fprintf(stderr, "tc8018-publish: %s (see tc8018-publish --help)\n", qPrintable(error));
        return kUsageExit;
    }
    if (settings.help) {
        std::fputs(qPrintable(PublishSettings::usage()), stdout);
        return 0;
    }
    if (settings.version) {
        std::printf("tc8018-publish %s\n", TC8018_VERSION);
        return 0;
    }

    MqttClient client(settings.connection);
    Publisher publisher(settings.publisher, &client);
    QObject::connect(&publisher, &Publisher::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

#ifdef _WIN32
    // Ctrl+C, Ctrl+Break, a closed console, a log-off and the shutdown end the publisher
    // cleanly, from the event loop: the state is saved and the exit is 0.
    StopRequests stopRequests;
    if (!stopRequests.install(&error)) {
        std::fprintf(stderr, "tc8018-publish: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&stopRequests, &StopRequests::stopRequested, &publisher,
                     [&publisher] { publisher.stop(); });
#else
    // SIGTERM (systemctl stop), SIGINT and SIGHUP (a closed terminal, or a reload asked of a
    // service) end the publisher cleanly, from the event loop: the state is saved and the
    // exit is 0. A reload is a restart, which reads the settings again.
    if (::pipe(g_signalPipe) != 0) {
        std::perror("tc8018-publish: pipe");
        return 1;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &publisher, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        publisher.stop();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#endif

    publisher.start();
    return app.exec();
}
