// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "sim/SimulatorOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Turns the simulator's command line into a SimulatorOptions. A local Options object pairs the Qt
// parser with the option definitions; parse() builds one, lets Qt split the arguments, then checks
// the values and copies them over. Numbers go through whole(), directly or by way of count() and
// milliseconds(), so a bad one is reported in the same words everywhere. Help is only flagged by
// parse(); the caller then calls showHelp(), which does not return.
const QString kLastChannel = QString::number(kChannelCount - 1);

// The options, their texts and the parser that knows them.
struct Options {
    QCommandLineParser parser;
    const QCommandLineOption link{QStringLiteral("link"),
                                  QStringLiteral("Make a symbolic link to the device at <path>."),
                                  QStringLiteral("path")};
    // Without a value name an option is a plain switch, and parse() asks only whether it is set.
    const QCommandLineOption silent{QStringLiteral("silent"), QStringLiteral("Answer nothing.")};
    const QCommandLineOption silentFor{
        QStringLiteral("silent-for"),
        QStringLiteral("Answer nothing for <ms> milliseconds after start, then answer."),
        QStringLiteral("ms")};
    const QCommandLineOption onlyChannel{
        QStringLiteral("only-channel"),
        QStringLiteral("Answer only the read command of channel <n> (0 to %1), nothing else.")
            .arg(kLastChannel),
        QStringLiteral("n")};
    const QCommandLineOption late{QStringLiteral("late"),
                                  QStringLiteral("Answer <ms> milliseconds late."),
                                  QStringLiteral("ms")};
    const QCommandLineOption noise{QStringLiteral("noise"),
                                   QStringLiteral("Send <n> noise bytes before every reply."),
                                   QStringLiteral("n")};
    const QCommandLineOption shortReply{QStringLiteral("short"),
                                        QStringLiteral("Send readings cut short.")};
    const QCommandLineOption overlong{QStringLiteral("overlong"),
                                      QStringLiteral("Send readings with extra digits.")};
    const QCommandLineOption hangUp{QStringLiteral("hang-up-after"),
                                    QStringLiteral("Hang up after <n> readings."),
                                    QStringLiteral("n")};
    // Has no default, unlike the next two: when it is not given, outageAfter is left unset, which
    // means no outage.
    const QCommandLineOption outageAfter{
        QStringLiteral("outage-after"),
        QStringLiteral("Hang up <ms> milliseconds after start, or after coming back; the device "
                       "and its link vanish."),
        QStringLiteral("ms")};
    // The default is text, as if typed by the user, so it passes through the same check as a given
    // value.
    const QCommandLineOption outageFor{
        QStringLiteral("outage-for"),
        QStringLiteral("Come back as a new device on the same link after <ms> (default 3000)."),
        QStringLiteral("ms"), QStringLiteral("3000")};
    const QCommandLineOption outages{QStringLiteral("outages"),
                                     QStringLiteral("How many times to hang up (default 1)."),
                                     QStringLiteral("n"), QStringLiteral("1")};
    // Qt sees one value here; parse() splits it at the colon.
    const QCommandLineOption rise{
        QStringLiteral("rise"),
        QStringLiteral("Channel <c>'s value climbs by <step> in its unit with each reading."),
        QStringLiteral("c:step")};

    Options()
    {
        parser.setApplicationDescription(
            QStringLiteral("Simulated 8018 input module at address 01 on a pseudo-terminal."));
        parser.addHelpOption();
        // The member initialisers have run before this body, so the options are complete. A new
        // option must be added to this list too, or the parser refuses it as unknown.
        parser.addOptions({link, silent, silentFor, onlyChannel, late, noise, shortReply, overlong,
                           hangUp, outageAfter, outageFor, outages, rise});
    }

    // The option's value as a whole number from `low` to `high`, or a message saying what
    // the option takes.
    std::optional<int> whole(const QCommandLineOption &option, int low, int high,
                             const QString &what, QString *error) const
    {
        // Gives the option's default when it was not set. If it was given more than once, the last
        // value counts.
        const QString text = parser.value(option);
        bool ok = false;
        // Fails on trailing text such as "12ms" and on numbers beyond int such as "99999999999",
        // so both get the same message as a value out of range.
        const int value = text.toInt(&ok);
        if (ok && value >= low && value <= high)
            return value;
        *error =
            QStringLiteral("--%1 takes %2, not \"%3\"").arg(option.names().first(), what, text);
        return std::nullopt;
    }

    std::optional<std::chrono::milliseconds> milliseconds(const QCommandLineOption &option,
                                                          QString *error) const
    {
        // The int limit allows delays up to 2147483647 ms, a little under 25 days.
        const std::optional<int> value =
            whole(option, 0, std::numeric_limits<int>::max(),
                  QStringLiteral("a number of milliseconds, 0 or more"), error);
        // The message is already in *error, written by whole().
        if (!value)
            return std::nullopt;
        return std::chrono::milliseconds(*value);
    }

    std::optional<int> count(const QCommandLineOption &option, QString *error) const
    {
        // Zero is accepted, so "--hang-up-after 0" and "--outages 0" both get through.
        return whole(option, 0, std::numeric_limits<int>::max(),
                     QStringLiteral("a whole number, 0 or more"), error);
    }
};

} // namespace

void SimulatorOptions::showHelp()
{
    // Works on the application's own arguments, so a QCoreApplication must exist by now.
    Options().parser.process(QCoreApplication::arguments()); // shows the help and exits
    // process() returns when those arguments do not ask for help; exiting here keeps the
    // [[noreturn]] promise in that case.
    std::exit(0);
}

bool SimulatorOptions::parse(const QStringList &arguments, SimulatorOptions *options,
                             QString *error)
{
    Options o;
    // Unlike process(), parse() neither prints nor exits, so the caller decides what to do with
    // the message.
    if (!o.parser.parse(arguments)) {
        *error = o.parser.errorText();
        return false;
    }
    // Help comes before the checks on values: "--help --late x" succeeds with help set and nothing
    // else filled in. An unknown option has already failed above.
    if (o.parser.isSet(QStringLiteral("help")) || o.parser.isSet(QStringLiteral("help-all"))) {
        options->help = true;
        return true;
    }
    if (!o.parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("takes options only, not \"%1\"")
                     .arg(o.parser.positionalArguments().join(QLatin1Char(' ')));
        return false;
    }

    // Values are written straight into the caller's object, so after a false return it may be
    // partly filled. Most faults that are not asked for keep the value they came with.
    SimulatorFaults &faults = options->faults;
    options->linkPath = o.parser.value(o.link);
    faults.silent = o.parser.isSet(o.silent);
    if (o.parser.isSet(o.silentFor)) {
        // Tests whether there is a value, not whether it is zero, so "--silent-for 0" is accepted.
        if (!(options->silentFor = o.milliseconds(o.silentFor, error)))
            return false;
        // The module starts silent, and silentFor tells the caller when to end that.
        faults.silent = true;
    }
    if (o.parser.isSet(o.onlyChannel)) {
        // The simulator compares the channel with a single digit character in the command, so the
        // range is enforced here.
        const std::optional<int> channel =
            o.whole(o.onlyChannel, 0, kChannelCount - 1,
                    QStringLiteral("a channel from 0 to %1").arg(kLastChannel), error);
        if (!channel)
            return false;
        faults.onlyChannel = *channel;
    }
    if (o.parser.isSet(o.late)) {
        const std::optional<std::chrono::milliseconds> late = o.milliseconds(o.late, error);
        if (!late)
            return false;
        faults.replyDelay = *late;
    }
    if (o.parser.isSet(o.noise)) {
        const std::optional<int> noise = o.count(o.noise, error);
        if (!noise)
            return false;
        faults.noiseBytes = *noise;
    }
    // With both switches given, the short reply wins whatever their order on the command line.
    if (o.parser.isSet(o.shortReply))
        faults.replyLength = SimulatorFaults::ReplyLength::Short;
    else if (o.parser.isSet(o.overlong))
        faults.replyLength = SimulatorFaults::ReplyLength::Overlong;
    // When it is absent, the default of -1 stands and the line is never dropped for its count of
    // readings.
    if (o.parser.isSet(o.hangUp)) {
        const std::optional<int> after = o.count(o.hangUp, error);
        if (!after)
            return false;
        faults.hangUpAfter = *after;
    }
    // The value is read only when the option is set; there is no default text to convert.
    if (o.parser.isSet(o.outageAfter)
        && !(options->outageAfter = o.milliseconds(o.outageAfter, error)))
        return false;
    // Read without asking isSet(), since the defaults supply "3000" and "1". A bad "--outage-for"
    // is therefore refused even when no outage was asked for.
    const std::optional<std::chrono::milliseconds> outageFor = o.milliseconds(o.outageFor, error);
    // Skipped after a failure, so the first message is not overwritten; the one test below then
    // covers both values.
    const std::optional<int> outages = outageFor ? o.count(o.outages, error) : std::nullopt;
    if (!outages)
        return false;
    options->outageFor = *outageFor;
    options->outages = *outages;
    if (o.parser.isSet(o.rise)) {
        // "0:2.5" gives channel 0 and a step of 2.5.
        const QStringList parts = o.parser.value(o.rise).split(QLatin1Char(':'));
        bool channelOk = false, stepOk = false;
        // value() returns an empty string past the end of the list, so "3" without a step fails
        // the conversion instead of reading out of bounds.
        const int channel = parts.value(0).toInt(&channelOk);
        const double step = parts.value(1).toDouble(&stepOk);
        if (parts.size() != 2 || !channelOk || !stepOk || channel < 0 || channel >= kChannelCount
            || !std::isfinite(step)) {
            *error = QStringLiteral("--rise takes a channel from 0 to %1 and a step, such as "
                                    "--rise 0:2.5, not \"%2\"")
                         .arg(kLastChannel, o.parser.value(o.rise));
            return false;
        }
        // Set together and only after all checks, so a refused --rise changes neither.
        faults.risingChannel = channel;
        faults.risePerReading = step;
    }
    return true;
}
