// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/PublishSettings.h"

#include "publish/PublishState.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace {

constexpr char kPasswordVariable[] = "TC8018_MQTT_PASSWORD";

const QStringList &valueKeys()
{
    static const QStringList keys{QStringLiteral("host"),   QStringLiteral("port"),
                                  QStringLiteral("prefix"), QStringLiteral("id"),
                                  QStringLiteral("format"), QStringLiteral("cafile"),
                                  QStringLiteral("cert"),   QStringLiteral("key"),
                                  QStringLiteral("user"),   QStringLiteral("password-file"),
                                  QStringLiteral("limits")};
    return keys;
}

const QStringList &flagKeys()
{
    static const QStringList keys{QStringLiteral("tls"), QStringLiteral("wait")};
    return keys;
}

// The settings file's lines as the command-line options they stand for.
bool settingsAsArguments(const QString &path, QStringList *arguments, QString *file, QString *error)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error =
            QStringLiteral("cannot read the settings file %1: %2").arg(path, input.errorString());
        return false;
    }
    int number = 0;
    while (!input.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(input.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
        if (key == QLatin1String("file") && equals > 0) {
            *file = value;
        } else if (valueKeys().contains(key) && equals > 0) {
            *arguments << QStringLiteral("--") + key << value;
        } else if (flagKeys().contains(key) && equals > 0
                   && (value == QLatin1String("yes") || value == QLatin1String("no"))) {
            if (value == QLatin1String("yes"))
                *arguments << QStringLiteral("--") + key;
        } else {
            *error = QStringLiteral("%1, line %2: \"%3\" is not a setting; see man tc8018-publish")
                         .arg(path)
                         .arg(number)
                         .arg(line);
            return false;
        }
    }
    return true;
}

bool readPassword(const QString &path, QByteArray *password, QString *error)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("cannot read the password file %1: %2").arg(path, input.errorString());
        return false;
    }
    QByteArray line = input.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = line;
    return true;
}

// A topic level the broker would take as a wildcard or an extra level is refused.
bool validTopicPart(const QString &text, bool slashAllowed)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('+')) && !text.contains(QLatin1Char('#'))
           && (slashAllowed || !text.contains(QLatin1Char('/')))
           && !text.startsWith(QLatin1Char('/')) && !text.endsWith(QLatin1Char('/'))
           && !text.contains(QChar(0));
}

} // namespace

QString PublishSettings::usage()
{
    return QStringLiteral(
        "usage: tc8018-publish [OPTION]... [FILE]\n"
        "Publishes every row of a tc8018 data file to an MQTT broker, then follows the file.\n"
        "Without FILE it follows the logger's data file.\n"
        "\n"
        "  --host HOST           the broker (default localhost)\n"
        "  --port PORT           its port (default 1883, 8883 with TLS)\n"
        "  --prefix PREFIX       the topics' first levels (default tc8018)\n"
        "  --id ID               this logger's name in the topics (default the host name)\n"
        "  --format json|influx  the rows as JSON (default) or InfluxDB line protocol\n"
        "  --tls                 TLS, checking the broker's certificate and name\n"
        "  --cafile FILE         the certificate authority to check the broker by (implies --tls)\n"
        "  --cert FILE           a client certificate (with --key)\n"
        "  --key FILE            the client certificate's private key\n"
        "  --user NAME           the user name to log in with\n"
        "  --password-file FILE  its password, on the file's first line; or TC8018_MQTT_PASSWORD\n"
        "  --wait                keep trying when the broker cannot be reached at start\n"
        "  --limits FILE         judge each row against this alarm limits file (as the viewer\n"
        "                        saves it) and publish the alarms\n"
        "  --settings FILE       read these settings from FILE first (key = value lines)\n"
        "  --help                show this text\n"
        "\n"
        "Rows go to PREFIX/ID/row at QoS 1; PREFIX/ID/status is retained: online or offline.\n"
        "With --limits, each alarm's start, end and acknowledgement go to PREFIX/ID/alarm at\n"
        "QoS 1, and the active alarms, retained, to PREFIX/ID/alarms.\n"
        "Exit: 0 stopped, 1 failed, 2 bad settings, 3 data file unreadable, 4 login refused,\n"
        "5 broker unreachable at start.\n");
}

bool PublishSettings::parse(const QStringList &arguments, const QProcessEnvironment &environment,
                            const QString &defaultFile, PublishSettings *settings, QString *error)
{
    for (const QString &argument : arguments.mid(1))
        if (argument == QLatin1String("--password")
            || argument.startsWith(QLatin1String("--password="))
            || argument == QLatin1String("-P")) {
            *error = QStringLiteral("the password is not taken on the command line, where other "
                                    "users can see it: put it in a file for --password-file, or "
                                    "in %1")
                         .arg(QLatin1String(kPasswordVariable));
            return false;
        }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QString &key : valueKeys())
        parser.addOption(QCommandLineOption(key, QString(), QStringLiteral("value")));
    for (const QString &key : flagKeys())
        parser.addOption(QCommandLineOption(key));
    parser.addOption(
        QCommandLineOption(QStringLiteral("settings"), QString(), QStringLiteral("file")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("help"), QStringLiteral("h")}));
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        settings->help = true;
        return true;
    }
    QStringList combined{arguments.value(0)};
    QString file;
    if (parser.isSet(QStringLiteral("settings"))
        && !settingsAsArguments(parser.value(QStringLiteral("settings")), &combined, &file, error))
        return false;
    combined << arguments.mid(1);
    if (!parser.parse(combined)) {
        *error = parser.errorText();
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        *error = QStringLiteral("one data file at most, not %1").arg(positional.size());
        return false;
    }
    if (!positional.isEmpty())
        file = positional.first();
    if (file.isEmpty())
        file = defaultFile;

    MqttClient::Options &connection = settings->connection;
    Publisher::Settings &publisher = settings->publisher;
    const auto value = [&](const char *key) { return parser.value(QLatin1String(key)); };
    connection.host =
        parser.isSet(QStringLiteral("host")) ? value("host") : QStringLiteral("localhost");
    connection.caFile = value("cafile");
    connection.certFile = value("cert");
    connection.keyFile = value("key");
    connection.tls = parser.isSet(QStringLiteral("tls")) || !connection.caFile.isEmpty()
                     || !connection.certFile.isEmpty();
    if (connection.certFile.isEmpty() != connection.keyFile.isEmpty()) {
        *error = QStringLiteral("--cert and --key go together");
        return false;
    }
    connection.port = connection.tls ? 8883 : 1883;
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        connection.port = value("port").toInt(&ok);
        if (!ok || connection.port < 1 || connection.port > 65535) {
            *error = QStringLiteral("the port \"%1\" is not a number from 1 to 65535")
                         .arg(value("port"));
            return false;
        }
    }
    connection.user = value("user");
    if (parser.isSet(QStringLiteral("password-file"))) {
        if (!readPassword(value("password-file"), &connection.password, error))
            return false;
    } else if (environment.contains(QLatin1String(kPasswordVariable))) {
        connection.password = environment.value(QLatin1String(kPasswordVariable)).toUtf8();
    }
    if (!connection.password.isNull() && connection.user.isEmpty()) {
        *error = QStringLiteral("a password needs a user name: give --user");
        return false;
    }

    const QString format =
        parser.isSet(QStringLiteral("format")) ? value("format") : QStringLiteral("json");
    if (format != QLatin1String("json") && format != QLatin1String("influx")) {
        *error = QStringLiteral("the format \"%1\" is neither json nor influx").arg(format);
        return false;
    }
    publisher.format =
        format == QLatin1String("influx") ? RowPayload::Format::Influx : RowPayload::Format::Json;
    const QString prefix =
        parser.isSet(QStringLiteral("prefix")) ? value("prefix") : QStringLiteral("tc8018");
    publisher.loggerId =
        parser.isSet(QStringLiteral("id")) ? value("id") : QSysInfo::machineHostName();
    if (!validTopicPart(prefix, true) || !validTopicPart(publisher.loggerId, false)) {
        *error = QStringLiteral("the prefix \"%1\" and the id \"%2\" must be topic levels without "
                                "+ or #, and the id without /")
                     .arg(prefix, publisher.loggerId);
        return false;
    }
    publisher.topicBase = prefix + QLatin1Char('/') + publisher.loggerId;
    publisher.path = QFileInfo(file).absoluteFilePath();
    publisher.waitForBroker = parser.isSet(QStringLiteral("wait"));
    if (parser.isSet(QStringLiteral("limits"))) {
        publisher.limits = AlarmSettings::loadFile(value("limits"), error);
        if (!publisher.limits)
            return false;
    }
    publisher.statePath = PublishState::pathFor(
        publisher.path, QStringLiteral("%1:%2").arg(connection.host).arg(connection.port),
        publisher.topicBase);

    connection.clientId = QStringLiteral("tc8018-publish-") + publisher.loggerId;
    connection.willTopic = publisher.topicBase + QStringLiteral("/status");
    connection.willPayload = RowPayload::status(false, publisher.loggerId, publisher.path, nullptr);
    return true;
}
