// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-publish: every row of a tc8018 data file, published to an MQTT broker or written
// to InfluxDB.
#include "platform/PlatformMapping.h"
#include "platform/StopRequests.h"
#ifdef TC8018_INFLUXDB
#include "publish/InfluxWriter.h"
#endif
#include "publish/MqttClient.h"
#include "publish/PublishSettings.h"
#include "publish/Publisher.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include "PublisherService.h"
#include "service/WindowsService.h"
#else
#include <csignal>
#endif

namespace {

// Connects once and says how that went: 0 when the peer takes the connection.
int checkPeer(MessageSink *client)
{
    int status = Publisher::BrokerUnreachable;
    QObject::connect(client, &MessageSink::connected, [&] {
        std::printf("%s takes the connection.\n", qPrintable(client->peer()));
        if (const Result ended = client->disconnectFromBroker(); !ended.ok)
            std::printf("cannot end the connection cleanly: %s\n", qPrintable(ended.error));
        status = 0;
        QCoreApplication::exit(0);
    });
    QObject::connect(client, &MessageSink::refused, [&](int code, const QString &reason) {
        std::fprintf(stderr, "tc8018-publish: %s refused the connection: %s (code %d)\n",
                     qPrintable(client->peer()), qPrintable(reason), code);
        status = Publisher::LoginRefused;
        QCoreApplication::exit(0);
    });
    QObject::connect(client, &MessageSink::lost, [&](const QString &reason) {
        std::fprintf(stderr, "tc8018-publish: cannot connect to %s: %s\n",
                     qPrintable(client->peer()), qPrintable(reason));
        status = Publisher::BrokerUnreachable;
        QCoreApplication::exit(0);
    });
    // From the loop: an attempt may end before connectToBroker() returns.
    QTimer::singleShot(0, client, &MessageSink::connectToBroker);
    QCoreApplication::exec();
    return status;
}

// An error that ends the publisher, on standard error and, as a service, in the event log.
void tellError(const QString &text)
{
    const QString line = QStringLiteral("tc8018-publish: %1\n").arg(text);
    std::fputs(line.toLocal8Bit().constData(), stderr);
#ifdef _WIN32
    PublisherService::notice("<3>" + line.toUtf8());
#endif
}

int publish(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
#ifdef _WIN32
    if (const std::optional<int> status = PublisherService::command(app.arguments()))
        return *status;
#endif
    PublishSettings settings;
    QString error;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!PublishSettings::parse(app.arguments(), environment,
                                PlatformMapping::fromEnvironment(environment).dataFile, &settings,
                                &error)) {
        tellError(QStringLiteral("%1 (see tc8018-publish --help)").arg(error));
        return PublishSettings::kBadSettings;
    }
    if (settings.help) {
        std::fputs(qPrintable(PublishSettings::usage()), stdout);
#ifdef _WIN32
        std::fputs(qPrintable(PublisherService::usage()), stdout);
#endif
        return 0;
    }
    if (settings.version) {
        std::printf("tc8018-publish %s\n", TC8018_VERSION);
        return 0;
    }

    if (settings.check) {
        std::fputs(qPrintable(settings.describe()), stdout);
        // Under a client id of its own and without a last will, so that a publisher running
        // with these settings keeps its connection and its status.
        settings.connection.clientId += QStringLiteral("-check");
        settings.connection.shortClientId.clear();
        settings.connection.willTopic.clear();
    }
    std::unique_ptr<MessageSink> client;
    if (settings.influx.url.isEmpty())
        client = std::make_unique<MqttClient>(settings.connection);
#ifdef TC8018_INFLUXDB
    else
        client = std::make_unique<InfluxWriter>(settings.influx);
#else
    else {
        tellError(QStringLiteral("this build writes to no InfluxDB (--influx-url): publish to an "
                                 "MQTT broker, which InfluxDB can read from (see tc8018-publish "
                                 "--help)"));
        return PublishSettings::kBadSettings;
    }
#endif
    if (settings.check)
        return checkPeer(client.get());
    Publisher publisher(settings.publisher, client.get());
    QObject::connect(&publisher, &Publisher::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

    // SIGTERM (systemctl stop), SIGINT and SIGHUP (a closed terminal, or a reload asked of a
    // service) end the publisher cleanly, from the event loop: the state is saved and the
    // exit is 0. A reload is a restart, which reads the settings again. On Windows so do
    // Ctrl+C, Ctrl+Break, a closed console, a log-off and the shutdown.
    StopRequests stopRequests;
#ifdef _WIN32
    stopRequests.setService(WindowsService::isServing());
#endif
    if (!stopRequests.install(&error)) {
        std::fprintf(stderr, "tc8018-publish: %s\n", qPrintable(error));
        return 1;
    }
    QObject::connect(&stopRequests, &StopRequests::stopRequested, &publisher,
                     [&publisher] { publisher.stop(); });
#ifndef _WIN32
    // A broker gone while a message is written is a lost connection, not the end.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        std::perror("tc8018-publish: signal");
        return 1;
    }
#endif

    publisher.start();
#ifdef _WIN32
    PublisherService::started();
#endif
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef _WIN32
    return PublisherService::run([argc, argv] { return publish(argc, argv); });
#else
    return publish(argc, argv);
#endif
}
