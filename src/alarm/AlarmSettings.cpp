// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/AlarmSettings.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace {

const QString kGeneral = QStringLiteral("alarms");

struct LimitKey {
    const char *name;
    std::optional<double> ChannelLimits::*limit;
};

constexpr LimitKey kLimitKeys[] = {
    {"warningLow", &ChannelLimits::warningLow},
    {"warningHigh", &ChannelLimits::warningHigh},
    {"criticalLow", &ChannelLimits::criticalLow},
    {"criticalHigh", &ChannelLimits::criticalHigh},
};

QString channelGroup(int channel)
{
    return QStringLiteral("Vin%1").arg(channel);
}

// Numbers are written and read with a decimal point whatever the locale.
QString text(double value)
{
    return QString::number(value, 'g', 15);
}

// An unquoted comma makes the INI reader split a value into a list: a decimal comma
// would otherwise read as no value at all.
QString valueText(const QSettings &settings, const QString &key, QStringList *problems)
{
    const QVariant value = settings.value(key);
    if (value.userType() == QMetaType::QStringList) {
        *problems << QStringLiteral("%1/%2: \"%3\" holds a comma; write numbers with a point")
                         .arg(settings.group(), key, value.toStringList().join(QLatin1Char(',')));
        return QString();
    }
    return value.toString().trimmed();
}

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

void unknownKeys(const QSettings &settings, const QStringList &known, QStringList *problems)
{
    for (const QString &key : settings.childKeys())
        if (!known.contains(key))
            *problems << QStringLiteral("%1/%2: unknown key").arg(settings.group(), key);
}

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

bool AlarmSettings::operator==(const AlarmSettings &other) const
{
    return channels == other.channels && notANumberRows == other.notANumberRows
           && staleRun == other.staleRun && sound == other.sound;
}

void AlarmSettings::write(QSettings &settings) const
{
    settings.beginGroup(kGeneral);
    settings.setValue(QStringLiteral("notANumberRows"), notANumberRows);
    settings.setValue(QStringLiteral("staleRun"), staleRun);
    settings.setValue(QStringLiteral("sound"), sound);
    settings.endGroup();
    for (int c = 0; c < int(channels.size()); ++c) {
        const ChannelLimits &limits = channels[size_t(c)];
        settings.remove(channelGroup(c));
        if (limits == ChannelLimits())
            continue;
        settings.beginGroup(channelGroup(c));
        for (const LimitKey &key : kLimitKeys)
            if (const auto &v = limits.*key.limit)
                settings.setValue(QLatin1String(key.name), text(*v));
        settings.setValue(QStringLiteral("hysteresis"), text(limits.hysteresis));
        settings.setValue(QStringLiteral("delayRows"), limits.delayRows);
        settings.endGroup();
    }
}

AlarmSettings AlarmSettings::read(QSettings &settings, QStringList *problems)
{
    AlarmSettings result;
    QStringList groups;
    for (int c = 0; c < int(result.channels.size()); ++c)
        groups << channelGroup(c);
    for (const QString &group : settings.childGroups())
        if (group != kGeneral && !groups.contains(group))
            *problems << QStringLiteral("[%1]: unknown section; channels are %2 to %3")
                             .arg(group, channelGroup(0), channelGroup(kChannelCount - 1));
    for (const QString &key : settings.childKeys())
        *problems << QStringLiteral("%1: a key outside any section").arg(key);

    settings.beginGroup(kGeneral);
    result.notANumberRows =
        whole(settings, QStringLiteral("notANumberRows"), result.notANumberRows, 0, problems);
    result.staleRun = flag(settings, QStringLiteral("staleRun"), result.staleRun, problems);
    result.sound = flag(settings, QStringLiteral("sound"), result.sound, problems);
    unknownKeys(settings, {"notANumberRows", "staleRun", "sound"}, problems);
    settings.endGroup();

    QStringList channelKeys{"hysteresis", "delayRows"};
    for (const LimitKey &key : kLimitKeys)
        channelKeys << QLatin1String(key.name);
    for (int c = 0; c < int(result.channels.size()); ++c) {
        ChannelLimits &limits = result.channels[size_t(c)];
        settings.beginGroup(groups[c]);
        for (const LimitKey &key : kLimitKeys)
            limits.*key.limit = number(settings, QLatin1String(key.name), problems);
        const auto hysteresis = number(settings, QStringLiteral("hysteresis"), problems);
        if (hysteresis && *hysteresis < 0)
            *problems << QStringLiteral("%1/hysteresis: it cannot be below 0").arg(groups[c]);
        else
            limits.hysteresis = hysteresis.value_or(0);
        limits.delayRows = whole(settings, QStringLiteral("delayRows"), 1, 1, problems);
        unknownKeys(settings, channelKeys, problems);
        settings.endGroup();
    }
    return result;
}

bool AlarmSettings::saveFile(const QString &path, QString *error) const
{
    QSettings file(path, QSettings::IniFormat);
    file.clear();
    write(file);
    file.sync();
    if (file.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write %1: the folder is missing or not writable").arg(path);
        return false;
    }
    return true;
}

std::optional<AlarmSettings> AlarmSettings::loadFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("cannot read the limits file %1: %2")
                     .arg(path, info.exists() ? QStringLiteral("it is not a readable file")
                                              : QStringLiteral("no such file"));
        return std::nullopt;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot read the limits file %1: it is not an INI file").arg(path);
        return std::nullopt;
    }
    QStringList problems;
    AlarmSettings result = read(file, &problems);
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
    if (settings.childGroups().contains(kGeneral)) {
        result = read(settings, &ignored);
    }
    settings.endGroup();
    return result;
}

void AlarmSettings::store(QSettings &settings, const QString &dataFile,
                          const QString &testName) const
{
    settings.beginGroup(storedGroup(dataFile, testName));
    settings.remove(QString());
    write(settings);
    settings.endGroup();
}
