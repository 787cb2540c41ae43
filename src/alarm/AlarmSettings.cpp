// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/AlarmSettings.h"

#include "alarm/IniLines.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace {

// The keys of the limits file: its [alarms] section, then one section per channel.
const QString kGeneral = QStringLiteral("alarms");
constexpr char kNotANumberRows[] = "notANumberRows";
constexpr char kStaleRun[] = "staleRun";
constexpr char kSound[] = "sound";
constexpr char kHysteresis[] = "hysteresis";
constexpr char kDelayRows[] = "delayRows";
constexpr char kRateHysteresis[] = "rateHysteresis";
constexpr char kRateMinutes[] = "rateMinutes";
constexpr char kLatch[] = "latch";

// Ties a key in the file to its field through a member pointer, so that reading, writing and
// checking can loop over the limits instead of naming each one.
struct LimitKey {
    const char *name;
    std::optional<double> ChannelLimits::*limit;
};

// The order matters: kFamilies picks its entries by index. The names are what saved files hold, so
// a renamed one would be reported as an unknown key in files written before.
constexpr LimitKey kLimitKeys[] = {
    {"warningLow", &ChannelLimits::warningLow},
    {"warningHigh", &ChannelLimits::warningHigh},
    {"criticalLow", &ChannelLimits::criticalLow},
    {"criticalHigh", &ChannelLimits::criticalHigh},
    {"rateLow", &ChannelLimits::warningRateLow},
    {"rateHigh", &ChannelLimits::warningRateHigh},
    {"criticalRateLow", &ChannelLimits::criticalRateLow},
    {"criticalRateHigh", &ChannelLimits::criticalRateHigh},
};

// One family of four limits: the levels of a value, or of its rate of change.
struct LimitFamily {
    const LimitKey *low, *high, *criticalLow, *criticalHigh;
};

// The first family holds the limits of the value, the second those of its rate, each in the order
// low, high, critical low, critical high.
constexpr LimitFamily kFamilies[] = {
    {&kLimitKeys[0], &kLimitKeys[1], &kLimitKeys[2], &kLimitKeys[3]},
    {&kLimitKeys[4], &kLimitKeys[5], &kLimitKeys[6], &kLimitKeys[7]},
};

// Serves both as the section name and in messages, for example "Vin3" for channel 3.
QString channelGroup(int channel)
{
    return QStringLiteral("Vin%1").arg(channel);
}

// Numbers are written and read with a decimal point whatever the locale.
QString text(double value)
{
    // Fifteen significant digits bring back a typed decimal as it was: 0.1 is written as "0.1",
    // without the digits of its binary rounding.
    return QString::number(value, 'g', 15);
}

// An unquoted comma makes the INI reader split a value into a list: a decimal comma
// would otherwise read as no value at all.
QString valueText(const QSettings &settings, const QString &key, QStringList *problems)
{
    // A missing key gives an invalid variant and so an empty text, which callers treat like an
    // empty value. "4,5" arrives as the list "4" and "5" and is joined again for the message.
    const QVariant value = settings.value(key);
    if (value.userType() == QMetaType::QStringList) {
        *problems << QStringLiteral("%1/%2: \"%3\" holds a comma; write numbers with a point")
                         .arg(settings.group(), key, value.toStringList().join(QLatin1Char(',')));
        return QString();
    }
    return value.toString().trimmed();
}

// No value means either absent or wrong; only the wrong one adds to problems. Callers that must
// tell them apart have to look there.
std::optional<double> number(const QSettings &settings, const QString &key, QStringList *problems)
{
    const QString value = valueText(settings, key, problems);
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        *problems
            << QStringLiteral("%1/%2: \"%3\" is not a number").arg(settings.group(), key, value);
        return std::nullopt;
    }
    return v;
}

// An absent value gives the fallback silently; a malformed one, or one below least, gives it with
// a message. With least 1, "0" and "1.5" are both reported.
int whole(const QSettings &settings, const QString &key, int fallback, int least,
          QStringList *problems)
{
    const QString value = valueText(settings, key, problems);
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < least) {
        *problems << QStringLiteral("%1/%2: \"%3\" is not a whole number of at least %4")
                         .arg(settings.group(), key, value)
                         .arg(least);
        return fallback;
    }
    return v;
}

// Case does not matter, since the text is lowered first: "True" and "1" are true, "FALSE" and "0"
// are false, and "yes" is reported and gives the fallback.
bool flag(const QSettings &settings, const QString &key, bool fallback, QStringList *problems)
{
    const QString value = valueText(settings, key, problems).toLower();
    if (value.isEmpty())
        return fallback;
    if (value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    if (value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    *problems << QStringLiteral("%1/%2: \"%3\" is neither true nor false")
                     .arg(settings.group(), key, value);
    return fallback;
}

// Looks at the group that is open in settings, so it must be called before endGroup(). Without it
// a misspelt limit would simply be missing, with nobody told.
void unknownKeys(const QSettings &settings, const QStringList &known, QStringList *problems)
{
    for (const QString &key : settings.childKeys())
        if (!known.contains(key))
            *problems << QStringLiteral("%1/%2: unknown key").arg(settings.group(), key);
}

// The path and the test name are hashed together, so each test on a file has limits of its own.
// Hashing also keeps the slashes of the path from opening nested groups. The line end separates
// the two parts.
QString storedGroup(const QString &dataFile, const QString &testName)
{
    const QFileInfo info(dataFile);
    const QString file = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray id = QCryptographicHash::hash((file + QLatin1Char('\n') + testName).toUtf8(),
                                                   QCryptographicHash::Sha1)
                              .toHex()
                              .left(16);
    return QStringLiteral("limits/") + QString::fromLatin1(id);
}

} // namespace

// A new general setting has to be added here, or two settings that differ only in it would compare
// equal.
bool AlarmSettings::operator==(const AlarmSettings &other) const
{
    return channels == other.channels && notANumberRows == other.notANumberRows
           && staleRun == other.staleRun && sound == other.sound;
}

// The channel is used as an index without a check, so it must be within channels. Limits that are
// not set take part in no comparison.
QStringList AlarmSettings::contradictions(int channel) const
{
    QStringList found;
    const ChannelLimits &limits = channels[size_t(channel)];
    const QString group = channelGroup(channel);
    for (const LimitFamily &f : kFamilies) {
        // References into this object's own channels, reached through the member pointers; the
        // same code thus checks the value limits and the rate limits.
        const auto &low = limits.*f.low->limit, &high = limits.*f.high->limit;
        const auto &criticalLow = limits.*f.criticalLow->limit;
        const auto &criticalHigh = limits.*f.criticalHigh->limit;
        // Every value would be in alarm on one side or the other.
        const struct {
            const std::optional<double> &low, &high;
            const char *lowKey, *highKey;
        } pairs[] = {
            {low, high, f.low->name, f.high->name},
            {criticalLow, criticalHigh, f.criticalLow->name, f.criticalHigh->name},
            {low, criticalHigh, f.low->name, f.criticalHigh->name},
            {criticalLow, high, f.criticalLow->name, f.high->name},
        };
        // Each low limit is held against each high one, whatever their levels. With warningLow 4
        // and criticalHigh 3, and nothing else set, the third pair reports that warningLow 4 must
        // be below criticalHigh 3. Equal limits are reported too.
        for (const auto &p : pairs)
            if (p.low && p.high && *p.low >= *p.high)
                found << QStringLiteral("%1: %2 %3 must be below %4 %5")
                             .arg(group, QLatin1String(p.lowKey), text(*p.low),
                                  QLatin1String(p.highKey), text(*p.high));
        // A critical limit is reached only beyond its warning limit.
        if (high && criticalHigh && *criticalHigh <= *high)
            found << QStringLiteral("%1: %2 %3 is inside the warning band; it must be above "
                                    "%4 %5")
                         .arg(group, QLatin1String(f.criticalHigh->name), text(*criticalHigh),
                              QLatin1String(f.high->name), text(*high));
        // The same on the low side, where beyond means smaller: warningLow 2 with criticalLow 1 is
        // accepted, with criticalLow 2 or 3 it is not.
        if (low && criticalLow && *criticalLow >= *low)
            found << QStringLiteral("%1: %2 %3 is inside the warning band; it must be below "
                                    "%4 %5")
                         .arg(group, QLatin1String(f.criticalLow->name), text(*criticalLow),
                              QLatin1String(f.low->name), text(*low));
    }
    return found;
}

QStringList AlarmSettings::contradictions() const
{
    QStringList found;
    for (int c = 0; c < int(channels.size()); ++c)
        found << contradictions(c);
    return found;
}

// Channel numbers outside the array are skipped rather than refused. The parameter hides the
// member of the same name, hence this-> for the limits.
bool AlarmSettings::limitsOn(const QList<int> &channels) const
{
    for (int c : channels)
        if (c >= 0 && c < int(this->channels.size()) && this->channels[size_t(c)].any())
            return true;
    return false;
}

// The result is in rising channel order, ready for unusedText().
QList<int> AlarmSettings::unusedWithLimits(const QList<int> &channelsInUse) const
{
    QList<int> unused;
    for (int c = 0; c < int(channels.size()); ++c)
        if (channels[size_t(c)].any() && !channelsInUse.contains(c))
            unused << c;
    return unused;
}

// Channels 2 and 5 give "the limits of Vin 2, Vin 5 are not judged: the run does not use those
// channels"; an empty list gives an empty text.
QString AlarmSettings::unusedText(const QList<int> &unused)
{
    if (unused.isEmpty())
        return QString();
    QStringList names;
    for (int c : unused)
        names << QStringLiteral("Vin %1").arg(c);
    return QStringLiteral("the limits of %1 are not judged: the run does not use %2")
        .arg(names.join(QStringLiteral(", ")),
             unused.size() == 1 ? QStringLiteral("that channel") : QStringLiteral("those channels"));
}

// Writes into whatever group the caller has open: the top level of a limits file, or one stored
// group in the program's settings.
void AlarmSettings::write(QSettings &settings) const
{
    settings.beginGroup(kGeneral);
    settings.setValue(QLatin1String(kNotANumberRows), notANumberRows);
    settings.setValue(QLatin1String(kStaleRun), staleRun);
    settings.setValue(QLatin1String(kSound), sound);
    settings.endGroup();
    for (int c = 0; c < int(channels.size()); ++c) {
        const ChannelLimits &limits = channels[size_t(c)];
        // Removed before anything is written, so that a limit cleared since the last save does not
        // stay behind. A channel at its defaults then has no section at all.
        settings.remove(channelGroup(c));
        if (limits == ChannelLimits())
            continue;
        settings.beginGroup(channelGroup(c));
        // A limit that is not set gets no key, and read() turns the missing key back into no
        // limit.
        for (const LimitKey &key : kLimitKeys)
            if (const auto &v = limits.*key.limit)
                settings.setValue(QLatin1String(key.name), text(*v));
        settings.setValue(QLatin1String(kHysteresis), text(limits.hysteresis));
        settings.setValue(QLatin1String(kDelayRows), limits.delayRows);
        // This key and the two below are written only when they differ from the value read() gives
        // a missing key, so leaving them out loses nothing.
        if (limits.rateHysteresis != 0)
            settings.setValue(QLatin1String(kRateHysteresis), text(limits.rateHysteresis));
        if (limits.rateMinutes != ChannelLimits().rateMinutes)
            settings.setValue(QLatin1String(kRateMinutes), limits.rateMinutes);
        if (limits.latch)
            settings.setValue(QLatin1String(kLatch), true);
        settings.endGroup();
    }
}

// Goes through everything and collects the mistakes in problems, which must not be null, instead
// of stopping at the first. A wrong value leaves a default or an unset limit in the result, so the
// caller has to look at problems before using it.
AlarmSettings AlarmSettings::read(QSettings &settings, QStringList *problems)
{
    AlarmSettings result;
    QStringList groups;
    for (int c = 0; c < int(result.channels.size()); ++c)
        groups << channelGroup(c);
    // A misspelt section such as [Vim3] would otherwise leave its channel without limits and say
    // nothing.
    for (const QString &group : settings.childGroups())
        if (group != kGeneral && !groups.contains(group))
            *problems << QStringLiteral("[%1]: unknown section; channels are %2 to %3")
                             .arg(group, channelGroup(0), channelGroup(kChannelCount - 1));
    for (const QString &key : settings.childKeys())
        *problems << QStringLiteral("%1: a key outside any section").arg(key);

    settings.beginGroup(kGeneral);
    // The fallback is the member's own default, so a missing key leaves it unchanged. 0 is allowed
    // here, while delayRows and rateMinutes start at 1.
    result.notANumberRows =
        whole(settings, QLatin1String(kNotANumberRows), result.notANumberRows, 0, problems);
    result.staleRun = flag(settings, QLatin1String(kStaleRun), result.staleRun, problems);
    result.sound = flag(settings, QLatin1String(kSound), result.sound, problems);
    unknownKeys(settings, {kNotANumberRows, kStaleRun, kSound}, problems);
    settings.endGroup();

    // Every key a channel section may hold. The limits come from kLimitKeys; another setting has
    // to be added here by hand, or read() would report it as unknown.
    QStringList channelKeys{kHysteresis, kDelayRows, kRateHysteresis, kRateMinutes, kLatch};
    for (const LimitKey &key : kLimitKeys)
        channelKeys << QLatin1String(key.name);
    for (int c = 0; c < int(result.channels.size()); ++c) {
        ChannelLimits &limits = result.channels[size_t(c)];
        settings.beginGroup(groups[c]);
        for (const LimitKey &key : kLimitKeys)
            limits.*key.limit = number(settings, QLatin1String(key.name), problems);
        // A negative value is reported and leaves the default in place; a missing one gives 0. The
        // rate hysteresis below follows the same rule.
        const auto hysteresis = number(settings, QLatin1String(kHysteresis), problems);
        if (hysteresis && *hysteresis < 0)
            *problems << QStringLiteral("%1/%2: it cannot be below 0").arg(groups[c], kHysteresis);
        else
            limits.hysteresis = hysteresis.value_or(0);
        limits.delayRows = whole(settings, QLatin1String(kDelayRows), 1, 1, problems);
        const auto rateHysteresis = number(settings, QLatin1String(kRateHysteresis), problems);
        if (rateHysteresis && *rateHysteresis < 0)
            *problems
                << QStringLiteral("%1/%2: it cannot be below 0").arg(groups[c], kRateHysteresis);
        else
            limits.rateHysteresis = rateHysteresis.value_or(0);
        // The fallback has to stay the default of ChannelLimits, because write() leaves the key
        // out when the value equals it.
        limits.rateMinutes =
            whole(settings, QLatin1String(kRateMinutes), limits.rateMinutes, 1, problems);
        limits.latch = flag(settings, QLatin1String(kLatch), false, problems);
        unknownKeys(settings, channelKeys, problems);
        settings.endGroup();
    }
    return result;
}

// Nothing is checked here: contradictory limits are saved as they are and refused by loadFile()
// later.
bool AlarmSettings::saveFile(const QString &path, QString *error) const
{
    QSettings file(path, QSettings::IniFormat);
    // Drops what the file held before, so that old sections and keys do not mix with the new ones.
    file.clear();
    write(file);
    // QSettings writes lazily. Without sync() the status below would be asked before the file had
    // been touched, and a failed write would go unnoticed.
    file.sync();
    if (file.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write %1: the folder is missing or not writable").arg(path);
        return false;
    }
    return true;
}

// Gives settings only when the whole file is free of mistakes; a single one refuses it all, so no
// run is judged by half of the limits meant for it. The error text is set only when nothing is
// returned.
std::optional<AlarmSettings> AlarmSettings::loadFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("cannot read the limits file %1: %2")
                     .arg(path, info.exists() ? QStringLiteral("it is not a readable file")
                                              : QStringLiteral("no such file"));
        return std::nullopt;
    }
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the limits file %1: %2").arg(path, raw.errorString());
        return std::nullopt;
    }
    // The raw bytes are examined before QSettings parses them, and the findings start the list
    // that read() and contradictions() add to. The user thus gets all the mistakes in one message.
    QStringList problems = IniLines::problems(raw.readAll());
    raw.close();
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot read the limits file %1: it is not an INI file").arg(path);
        return std::nullopt;
    }
    AlarmSettings result = read(file, &problems);
    // Values that could not be read are unset by now, so this compares only the limits that were
    // understood.
    problems << result.contradictions();
    if (!problems.isEmpty()) {
        *error = QStringLiteral("the limits file %1 has mistakes: %2")
                     .arg(path, problems.join(QStringLiteral("; ")));
        return std::nullopt;
    }
    return result;
}

AlarmSettings AlarmSettings::stored(QSettings &settings, const QString &dataFile,
                                    const QString &testName)
{
    settings.beginGroup(storedGroup(dataFile, testName));
    QStringList ignored; // only this program writes them
    AlarmSettings result;
    // write() always fills this section, so its presence tells that limits were stored for this
    // file and test. Without it the defaults are returned.
    if (settings.childGroups().contains(kGeneral)) {
        result = read(settings, &ignored);
    }
    settings.endGroup();
    return result;
}

// stored() finds the settings again only with the same file and test name, since both go into the
// group's name.
void AlarmSettings::store(QSettings &settings, const QString &dataFile,
                          const QString &testName) const
{
    settings.beginGroup(storedGroup(dataFile, testName));
    // An empty key removes everything in the open group, so nothing of an earlier store()
    // survives; other files and tests have groups of their own and are not touched.
    settings.remove(QString());
    write(settings);
    settings.endGroup();
}
