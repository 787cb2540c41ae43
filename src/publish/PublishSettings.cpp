// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/PublishSettings.h"

#include "platform/CommandLineTable.h"
#include "publish/PublishState.h"
#include "settings/SettingsFile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <string_view>

namespace {

using CommandLineTable::Exit;
using CommandLineTable::Option;

// The options before --settings are also the settings file's keys.
constexpr Option kOptions[] = {
    {"host", nullptr, "host", "--host HOST", "the broker (default localhost)"},
    {"port", nullptr, "port", "--port PORT", "its port (default 1883, 8883 with TLS)"},
    {"prefix", nullptr, "prefix", "--prefix PREFIX", "the topics' first levels (default tc8018)"},
    {"id", nullptr, "id", "--id ID", "this logger's name in the topics (default the host name)"},
    {"format", nullptr, "format", "--format json|influx",
     "the rows as JSON (default) or InfluxDB line protocol"},
    {"tls", nullptr, nullptr, "--tls", "TLS, checking the broker's certificate and name"},
    {"cafile", nullptr, "file", "--cafile FILE",
     "the certificate authority to check the broker by (implies --tls)"},
    {"cert", nullptr, "file", "--cert FILE", "a client certificate (with --key)"},
    {"key", nullptr, "file", "--key FILE", "the client certificate's private key"},
    {"user", nullptr, "name", "--user NAME", "the user name to log in with"},
    {"password-file", nullptr, "file", "--password-file FILE",
     "its password, on the file's first line; or TC8018_MQTT_PASSWORD"},
    {"wait", nullptr, nullptr, "--wait", "keep trying when the broker cannot be reached at start"},
    {"limits", nullptr, "file", "--limits FILE",
     "judge each row against this alarm limits file (as the viewer\n"
     "saves it) and publish the alarms"},
    {"timezone", nullptr, "zone", "--timezone ZONE",
     "the zone of the file's times, such as Europe/Berlin (default TZ)"},
    {"influx-url", nullptr, "url", "--influx-url URL",
     "write the rows as line protocol to InfluxDB's write endpoint\n"
     "instead of a broker: http://HOST:8086/write?db=DB (1.x) or\n"
     "http://HOST:8086/api/v2/write?org=ORG&bucket=BUCKET (2.x)"},
    {"influx-token-file", nullptr, "file", "--influx-token-file FILE",
     "InfluxDB's token (or 1.x's user:password) on its first line"},
    {"settings", nullptr, "file", "--settings FILE",
     "read these settings from FILE first (key = value lines)"},
    {"check", nullptr, nullptr, "--check",
     "show the settings, the topics, the client id and the files,\n"
     "try the broker (or InfluxDB) once, and exit"},
    {"version", nullptr, nullptr, "--version", "show the version"},
    {"help", "h", nullptr, "--help", "show this text"},
};
// The help's column: the one option wider than that stands out of it.
constexpr qsizetype kOptionWidth = 20;
constexpr Exit kExits[] = {
    {Publisher::Stopped, "stopped"},
    {Publisher::Failed, "failed"},
    {PublishSettings::kBadSettings, "bad settings"},
    {Publisher::FileUnreadable, "data file unreadable"},
    {Publisher::LoginRefused, "login refused"},
    {Publisher::BrokerUnreachable, "broker unreachable at start", true},
};

// The zone TZ names, checked as --timezone is: a misspelt name would otherwise read every
// row as UTC. A rule of the system's own form ("CET-1CEST,M3.5.0,M10.5.0/3", which always
// holds an offset's digits) or a path to a zone file is the system's to read.
bool timeZoneOfTz(const QString &tz, QTimeZone *zone, QString *error)
{
    // POSIX lets TZ start with a colon, so ":Europe/Berlin" is looked up as "Europe/Berlin"; the
    // message below still shows TZ as it was given.
    const QString name = tz.startsWith(QLatin1Char(':')) ? tz.mid(1) : tz;
    // An unset or empty TZ and an absolute path succeed without touching *zone, so the caller's
    // value stays.
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return true;
    // The database is asked before the digit test below, so a name that holds digits, such as
    // "Etc/GMT+5", is set as a real zone and not passed over as a rule.
    if (const QTimeZone named(name.toUtf8()); named.isValid()) {
        *zone = named;
        return true;
    }
    // Only the presence of a digit is tested and the rule itself is not parsed: "CET-1CEST" leaves
    // *zone as it was, while "Europe/Berlim" has no digit and goes on to the error.
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isDigit(); }))
        return true;
    *error = QStringLiteral("the time zone \"%1\" of TZ is not a zone of the time zone database; "
                            "set TZ to a name such as Europe/Berlin or UTC, or give --timezone")
                 .arg(tz);
    return false;
}

constexpr char kPasswordVariable[] = "TC8018_MQTT_PASSWORD";

// The settings file's keys that take a value, or those that are yes or no.
QStringList settingsKeys(bool withValue)
{
    // The order of kOptions decides what a settings file may hold: an option placed before
    // "settings" becomes a key by itself, and one after it, such as "check", stays on the command
    // line. An option with a value name, such as "port", falls under withValue; "tls" and "wait"
    // have none and are yes or no.
    QStringList keys;
    for (const Option &option : kOptions) {
        // The string_view makes this compare the text; two plain char pointers would compare their
        // addresses.
        if (option.name == std::string_view("settings"))
            break;
        if ((option.value != nullptr) == withValue)
            keys << QLatin1String(option.name);
    }
    return keys;
}

const QStringList &valueKeys()
{
    // Built on the first call and kept, which is sound because the table behind it is constant.
    static const QStringList keys = settingsKeys(true);
    return keys;
}

const QStringList &flagKeys()
{
    static const QStringList keys = settingsKeys(false);
    return keys;
}

// The settings file's lines as the command-line options they stand for.
bool settingsAsArguments(const QString &path, QStringList *arguments, QString *file,
                         SettingsFile &settings, QString *error)
{
    // The file is read and its keys are checked before the first argument is appended, so an
    // unknown key leaves *arguments as it was. "file" is added by hand because the data file is a
    // positional argument and not in kOptions.
    if (!settings.read(path, error)
        || !settings.onlyKnownKeys(valueKeys() + flagKeys() + QStringList{QStringLiteral("file")},
                                   error))
        return false;
    for (const SettingsFile::Setting &setting : settings.settings()) {
        // Handed back on its own and not appended as a positional argument: together with a FILE
        // on the command line it would make two, which parse() refuses.
        if (setting.key == QLatin1String("file")) {
            *file = setting.value;
        } else if (valueKeys().contains(setting.key)) {
            *arguments << QStringLiteral("--") + setting.key << setting.value;
        } else if (setting.value == QLatin1String("yes")) {
            *arguments << QStringLiteral("--") + setting.key;
        } else if (setting.value != QLatin1String("no")) {
            *error = settings.errorAt(setting, QStringLiteral("\"%1\" is neither yes nor no")
                                                   .arg(setting.value));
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
    // Only the first line counts, and at most 4096 bytes of it are read.
    QByteArray line = input.readLine(4096);
    // Removes line ends of either kind, so "abc\r\n" gives "abc"; spaces stay, as they may belong
    // to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = line;
    return true;
}

// A topic level the broker would take as a wildcard or an extra level is refused, and so
// are control characters, which no topic, client id or line protocol tag can carry.
bool validTopicPart(const QString &text, bool slashAllowed)
{
    // Covers the codes 0x00 to 0x1f and 0x7f. clientIdFor() also gains from this: it joins its
    // parts with newlines, which a checked prefix or id cannot contain.
    const bool control = std::any_of(text.cbegin(), text.cend(), [](QChar ch) {
        return ch.unicode() < 0x20 || ch.unicode() == 0x7f;
    });
    // The prefix may have several levels, as in "plant/hall", while the id must be a single one. A
    // slash at either end is refused for both, since joining them with "/" would make an empty
    // level. A backslash at the end would escape the separator that follows a tag in line
    // protocol.
    return !text.isEmpty() && !control && !text.contains(QLatin1Char('+'))
           && !text.contains(QLatin1Char('#'))
           && (slashAllowed || !text.contains(QLatin1Char('/')))
           && !text.startsWith(QLatin1Char('/')) && !text.endsWith(QLatin1Char('/'))
           && !text.startsWith(QLatin1Char('$')) && !text.endsWith(QLatin1Char('\\'));
}

// Where a value came from, for its message: the settings file's line and key, unless the
// command line gave it.
struct Origin {
    // Both members are references, so an Origin must not outlive the argument list and the
    // settings file it was made from; parse() keeps it as a local beside them.
    const QStringList &arguments;
    const SettingsFile &file;

    bool onCommandLine(const QString &key) const
    {
        // The first argument is the program's name and is skipped, so the list must hold at least
        // that one.
        return std::any_of(arguments.cbegin() + 1, arguments.cend(), [&](const QString &argument) {
            // The parser takes "-port" as well as "--port", so both are looked for, each alone or
            // with "=value". Asking for the whole name or the "=" keeps "cert" from matching an
            // option that merely begins with it.
            for (const QString &dashes : {QStringLiteral("--"), QStringLiteral("-")})
                if (argument == dashes + key || argument.startsWith(dashes + key + u'='))
                    return true;
            return false;
        });
    }
    QString of(const QString &key, const QString &why) const
    {
        // A key given in both places is reported without the file's line, because the command
        // line's value is the one in use and pointing at the file would mislead.
        const SettingsFile::Setting *setting = file.find(key);
        return setting && !onCommandLine(key) ? file.errorAt(*setting, why) : why;
    }
};

} // namespace

// The id, the format and the path all go into the hash, so parse() calls this last, once they are
// final. The short and the long form use the same hash, and a change to what goes into it gives
// every publisher a new client id.
QString PublishSettings::clientIdFor(const Publisher::Settings &publisher, const QString &prefix,
                                     bool shortForm)
{
    // One publisher's id, the same on every start, and another for every other id, prefix,
    // format or file: two publishers of one logger (JSON and line protocol) never take
    // each other's connection at the broker.
    const QByteArray key = QCryptographicHash::hash(
        (publisher.loggerId + QLatin1Char('\n') + prefix + QLatin1Char('\n')
         + (publisher.format == RowPayload::Format::Influx ? QLatin1String("influx")
                                                           : QLatin1String("json"))
         + QLatin1Char('\n') + publisher.path)
            .toUtf8(),
        QCryptographicHash::Sha256);
    const QString hash = QString::fromLatin1(key.toHex());
    // "tc8018p" has 7 characters and 16 hex digits follow, which makes 23 letters and digits: the
    // length and the characters that MQTT 3.1.1 obliges a broker to accept.
    if (shortForm)
        return QStringLiteral("tc8018p") + hash.left(16);
    // The logger's id as it reads, in the characters every broker takes, and cut short.
    QString id = publisher.loggerId.left(32);
    // The test below 0x80 is needed because isLetterOrNumber() also accepts letters such as "ü":
    // "Hütte 3" becomes "H_tte_3". Ids that become alike here are still told apart by the hash.
    for (QChar &ch : id)
        if (!(ch.isLetterOrNumber() && ch.unicode() < 0x80) && ch != u'-' && ch != u'_'
            && ch != u'.')
            ch = u'_';
    // At most 56 characters: 15 of fixed text, 32 of the id, a dash and 8 hex digits.
    return QStringLiteral("tc8018-publish-%1-%2").arg(id, hash.left(8));
}

// The option lines come from the same table that parse() gives to the parser, so a new entry there
// appears in the help without a change here.
QString PublishSettings::usage()
{
    return QStringLiteral(
               "usage: tc8018-publish [OPTION]... [FILE]\n"
               "Publishes every row of a tc8018 data file to an MQTT broker, then follows the "
               "file.\nWithout FILE it follows the logger's data file.\n\n")
           + CommandLineTable::optionLines(kOptions, kOptionWidth)
           + QStringLiteral(
               "\n"
               "Rows go to PREFIX/ID/row at QoS 1; PREFIX/ID/status is retained: online or "
               "offline.\n"
               "With --limits, each alarm's start, end and acknowledgement go to PREFIX/ID/alarm "
               "at\nQoS 1, and the active alarms, retained, to PREFIX/ID/alarms.\n"
               "With --influx-url, a batch of rows counts as written once InfluxDB answers 204.\n"
               "SIGTERM, SIGINT and SIGHUP save how far the broker has the rows, and end it.\n")
           + CommandLineTable::exitLine(kExits);
}

// Expects settings that parse() has filled in completely. It opens no connection, but it does load
// the state file to tell how far publishing has come.
QString PublishSettings::describe() const
{
    // An empty URL means the rows go to a broker; parse() chooses the state file's name by the
    // same test.
    const bool influxDb = !influx.url.isEmpty();
    QString text;
    if (!settingsPath.isEmpty())
        text += QStringLiteral("settings: %1\n").arg(settingsPath);
    text += QStringLiteral("file: %1\n").arg(publisher.path);
    text += QStringLiteral("format: %1\n")
                .arg(publisher.format == RowPayload::Format::Influx ? QStringLiteral("influx")
                                                                    : QStringLiteral("json"));
    if (influxDb) {
        // A URL may carry "user:password@" before the host, which is left out of the text shown.
        text += QStringLiteral("influxdb: %1\n").arg(influx.url.toDisplayString(QUrl::RemoveUserInfo));
        text += QStringLiteral("token file: %1\n")
                    .arg(influx.tokenFile.isEmpty() ? QStringLiteral("none") : influx.tokenFile);
    } else {
        text += QStringLiteral("broker: %1:%2%3\n")
                    .arg(connection.host)
                    .arg(connection.port)
                    .arg(connection.tls ? QStringLiteral(" (TLS)") : QString());
        text += QStringLiteral("client id: %1 (%2 where a broker takes 23 letters and digits "
                               "only)\n")
                    .arg(connection.clientId, connection.shortClientId);
        text += QStringLiteral("user: %1\n")
                    .arg(connection.user.isEmpty() ? QStringLiteral("none") : connection.user);
        text += QStringLiteral("topics: %1/row, %1/status%2\n")
                    .arg(publisher.topicBase,
                         publisher.limits ? QStringLiteral(", %1/alarm, %1/alarms").arg(publisher.topicBase)
                                          : QString());
    }
    text += QStringLiteral("limits: %1\n").arg(limitsPath.isEmpty() ? QStringLiteral("none") : limitsPath);
    text += QStringLiteral("time zone: %1\n").arg(QString::fromUtf8(publisher.timeZone.id()));
    PublishState state;
    QString problem;
    QString saved;
    // Three cases: the state cannot be loaded, it loads but names no file yet, or it holds an
    // offset to go on from. A failed load is only reported in the text, and the description is
    // still returned whole.
    if (!PublishState::load(publisher.statePath, &state, &problem))
        saved = QStringLiteral("cannot be read: %1").arg(problem);
    else if (state.fileId.isEmpty())
        saved = QStringLiteral("none yet: publishing starts at the file's beginning");
    else
        saved = QStringLiteral("up to byte %1").arg(state.offset);
    text += QStringLiteral("state: %1 (%2)\n").arg(publisher.statePath, saved);
    return text;
}

// The command line is parsed twice: first alone, to find --help, --version and --settings, then
// again behind the settings file's options. False comes with *error set and *settings possibly
// half filled. After --help or --version, true comes back with only those two flags decided, so
// the caller must look at them before using the rest.
bool PublishSettings::parse(const QStringList &arguments, const QProcessEnvironment &environment,
                            const QString &defaultFile, PublishSettings *settings, QString *error)
{
    // Looked for in the raw arguments, so that this message comes before the parser's complaint
    // about an unknown option. Each name must match whole or be followed by "=", which lets
    // --influx-token-file and --password-file through.
    for (const QString &argument : arguments.mid(1))
        if (argument == QLatin1String("--influx-token")
            || argument.startsWith(QLatin1String("--influx-token="))) {
            *error = QStringLiteral("the InfluxDB token is not taken on the command line, where "
                                    "other users can see it: put it in a file for "
                                    "--influx-token-file");
            return false;
        } else if (argument == QLatin1String("--password")
                   || argument.startsWith(QLatin1String("--password="))
                   || argument == QLatin1String("-P")) {
            *error = QStringLiteral("the password is not taken on the command line, where other "
                                    "users can see it: put it in a file for --password-file, or "
                                    "in %1")
                         .arg(QLatin1String(kPasswordVariable));
            return false;
        }

    QCommandLineParser parser;
    // Without this, "-port" would be read as the separate short options p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    CommandLineTable::addOptions(parser, kOptions);
    // parse() only reports a mistake, where the parser's process() would print it and end the
    // program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Answered before the settings file is read, so a faulty file does not stand in the way of the
    // help. With both options given, help wins.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"))) {
        settings->help = parser.isSet(QStringLiteral("help"));
        settings->version = !settings->help;
        return true;
    }
    // The parser skips the first entry as the program's name, so the combined list needs one too.
    QStringList combined{arguments.value(0)};
    QString file;
    SettingsFile settingsFile;
    if (parser.isSet(QStringLiteral("settings"))
        && !settingsAsArguments(parser.value(QStringLiteral("settings")), &combined, &file,
                                settingsFile, error))
        return false;
    // Takes the original arguments and not the combined list, in which the settings file's options
    // look just like those typed.
    const Origin origin{arguments, settingsFile};
    settings->check = parser.isSet(QStringLiteral("check"));
    settings->settingsPath = parser.value(QStringLiteral("settings"));
    // The parser returns the last value given for an option, so the command line must come after
    // the file: "port = 1884" there and --port 1885 here give 1885.
    combined << arguments.mid(1);
    // Replaces the results of the first parse; each value read from here on is the merged one.
    if (!parser.parse(combined)) {
        *error = parser.errorText();
        return false;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        *error = QStringLiteral("one data file at most, not %1").arg(positional.size());
        return false;
    }
    // The data file is the one on the command line, else the settings file's "file", else the
    // default.
    if (!positional.isEmpty())
        file = positional.first();
    if (file.isEmpty())
        file = defaultFile;

    MqttClient::Options &connection = settings->connection;
    Publisher::Settings &publisher = settings->publisher;
    // Gives an empty string for an option that is not set, which the checks on files and names
    // below take as not given.
    const auto value = [&](const char *key) { return parser.value(QLatin1String(key)); };
    connection.host =
        parser.isSet(QStringLiteral("host")) ? value("host") : QStringLiteral("localhost");
    connection.caFile = value("cafile");
    connection.certFile = value("cert");
    connection.keyFile = value("key");
    // An authority file or a client certificate turns TLS on by itself. A key alone does not, but
    // the next check refuses that anyway.
    connection.tls = parser.isSet(QStringLiteral("tls")) || !connection.caFile.isEmpty()
                     || !connection.certFile.isEmpty();
    // True when exactly one of the two is given. The message is tied to that one, since it is the
    // one that has a line in the settings file.
    if (connection.certFile.isEmpty() != connection.keyFile.isEmpty()) {
        *error = origin.of(connection.certFile.isEmpty() ? QStringLiteral("key") : QStringLiteral("cert"),
                           QStringLiteral("--cert and --key go together"));
        return false;
    }
    // The default depends on TLS, so it can only be chosen once the certificate options have been
    // looked at.
    connection.port = connection.tls ? 8883 : 1883;
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        connection.port = value("port").toInt(&ok);
        if (!ok || connection.port < 1 || connection.port > 65535) {
            *error = origin.of(QStringLiteral("port"),
                               QStringLiteral("the port \"%1\" is not a number from 1 to 65535")
                                   .arg(value("port")));
            return false;
        }
    }
    connection.user = value("user");
    // The password file goes before the environment variable, which is then not looked at.
    if (parser.isSet(QStringLiteral("password-file"))) {
        // On failure readPassword() puts its reason in *error, and origin.of() then adds the
        // settings file's line where that applies.
        if (!readPassword(value("password-file"), &connection.password, error)) {
            *error = origin.of(QStringLiteral("password-file"), *error);
            return false;
        }
    } else if (environment.contains(QLatin1String(kPasswordVariable))) {
        connection.password = environment.value(QLatin1String(kPasswordVariable)).toUtf8();
    }
    // MQTT 3.1.1 allows a password only together with a user name.
    if (!connection.password.isNull() && connection.user.isEmpty()) {
        *error = QStringLiteral("a password needs a user name: give --user");
        return false;
    }

    const QString format =
        parser.isSet(QStringLiteral("format")) ? value("format") : QStringLiteral("json");
    if (format != QLatin1String("json") && format != QLatin1String("influx")) {
        *error = origin.of(QStringLiteral("format"),
                           QStringLiteral("the format \"%1\" is neither json nor influx").arg(format));
        return false;
    }
    publisher.format =
        format == QLatin1String("influx") ? RowPayload::Format::Influx : RowPayload::Format::Json;
    const QString prefix =
        parser.isSet(QStringLiteral("prefix")) ? value("prefix") : QStringLiteral("tc8018");
    // The host name has to pass the same check below as a typed id, so a machine with an unusable
    // name needs --id.
    publisher.loggerId =
        parser.isSet(QStringLiteral("id")) ? value("id") : QSysInfo::machineHostName();
    // When both are bad the error is tied to the prefix; the id is blamed only if the prefix is
    // good.
    if (!validTopicPart(prefix, true) || !validTopicPart(publisher.loggerId, false)) {
        // A control character would break the message itself: it is shown as its code.
        QString shown = QStringLiteral("the prefix \"%1\" and the id \"%2\"").arg(prefix, publisher.loggerId);
        // Each control character becomes U+FFFD, the replacement mark, so a line break in an id
        // cannot split the message.
        for (QChar &ch : shown)
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
                ch = QChar(0xfffd);
        *error = origin.of(validTopicPart(prefix, true) ? QStringLiteral("id") : QStringLiteral("prefix"),
                           QStringLiteral("%1 must be topic levels without +, #, a leading $, a "
                                          "trailing \\ or control characters, and the id without /")
                               .arg(shown));
        return false;
    }
    // With --timezone given, TZ is not looked at, so a misspelt TZ does no harm then.
    if (parser.isSet(QStringLiteral("timezone"))) {
        publisher.timeZone = QTimeZone(value("timezone").toUtf8());
        if (!publisher.timeZone.isValid()) {
            *error = origin.of(QStringLiteral("timezone"),
                               QStringLiteral("the time zone \"%1\" is not a zone of the time "
                                              "zone database; give a name such as Europe/Berlin "
                                              "or UTC")
                                   .arg(value("timezone")));
            return false;
        }
    } else if (!timeZoneOfTz(environment.value(QStringLiteral("TZ")), &publisher.timeZone, error)) {
        return false;
    }
    publisher.topicBase = prefix + QLatin1Char('/') + publisher.loggerId;
    // Made absolute because both the state file's name and the client id are derived from it:
    // started from another directory, the same file must give the same ones.
    publisher.path = QFileInfo(file).absoluteFilePath();
    publisher.waitForBroker = parser.isSet(QStringLiteral("wait"));
    if (parser.isSet(QStringLiteral("influx-url"))) {
        // Strict mode does not repair a malformed URL but leaves it invalid, to be reported
        // instead of quietly changed.
        settings->influx.url = QUrl(value("influx-url"), QUrl::StrictMode);
        if (const QString problem = InfluxOptions::check(settings->influx.url);
            !problem.isEmpty()) {
            *error = origin.of(QStringLiteral("influx-url"), problem);
            return false;
        }
        // Only a format that was asked for is refused; the default of json gives way to line
        // protocol below.
        if (parser.isSet(QStringLiteral("format")) && format != QLatin1String("influx")) {
            *error = origin.of(QStringLiteral("format"),
                               QStringLiteral("InfluxDB takes line protocol: leave out --format "
                                              "%1 with --influx-url")
                                   .arg(format));
            return false;
        }
        if (parser.isSet(QStringLiteral("limits"))) {
            *error = origin.of(QStringLiteral("limits"),
                               QStringLiteral("the alarms of --limits go to a broker, and "
                                              "--influx-url sends the rows to InfluxDB only: run "
                                              "a second tc8018-publish for the alarms"));
            return false;
        }
        // Must be set before the state file's name and the client ids are made, as both depend on
        // the format.
        publisher.format = RowPayload::Format::Influx;
        settings->influx.tokenFile = value("influx-token-file");
        if (!settings->influx.tokenFile.isEmpty()) {
            // Opened only to find out at start whether it can be read; nothing is read from it
            // here, and it is closed again at the end of the block.
            QFile token(settings->influx.tokenFile);
            if (!token.open(QIODevice::ReadOnly)) {
                *error = origin.of(QStringLiteral("influx-token-file"),
                                   QStringLiteral("cannot read the token file %1: %2")
                                       .arg(settings->influx.tokenFile, token.errorString()));
                return false;
            }
        }
    } else if (parser.isSet(QStringLiteral("influx-token-file"))) {
        *error = origin.of(QStringLiteral("influx-token-file"),
                           QStringLiteral("--influx-token-file goes with --influx-url"));
        return false;
    }
    // Reached with --limits only when the rows go to a broker, since the branch above returns for
    // the two together.
    if (parser.isSet(QStringLiteral("limits"))) {
        settings->limitsPath = value("limits");
        publisher.limits = AlarmSettings::loadFile(value("limits"), error);
        if (!publisher.limits) {
            *error = origin.of(QStringLiteral("limits"), *error);
            return false;
        }
    }
    // Line protocol on the same topics keeps a state of its own; JSON keeps the one it had.
    publisher.statePath = PublishState::pathFor(
        publisher.path,
        settings->influx.url.isEmpty()
            ? QStringLiteral("%1:%2").arg(connection.host).arg(connection.port)
            : settings->influx.url.toString(QUrl::RemoveUserInfo),
        publisher.format == RowPayload::Format::Influx
            ? publisher.topicBase + QStringLiteral("\ninflux")
            : publisher.topicBase);

    connection.clientId = PublishSettings::clientIdFor(publisher, prefix, false);
    connection.shortClientId = PublishSettings::clientIdFor(publisher, prefix, true);
    // The broker publishes the will by itself when the connection ends without a proper
    // disconnect, so subscribers to the status topic also learn of a crash or a lost network.
    connection.willTopic = publisher.topicBase + QStringLiteral("/status");
    connection.willPayload = RowPayload::status(false, publisher.loggerId, publisher.path, nullptr);
    return true;
}
