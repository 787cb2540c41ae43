// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/Acknowledgements.h"

#include "alarm/AccountName.h"

#include "alarm/AlarmTracker.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

namespace {

QString group(const QString &dataFile, int runNumber)
{
    const QFileInfo info(dataFile);
    const QString file = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray id = QCryptographicHash::hash(
                              (file + QLatin1Char('\n') + QString::number(runNumber)).toUtf8(),
                              QCryptographicHash::Sha1)
                              .toHex()
                              .left(16);
    return QStringLiteral("acknowledged/") + QString::fromLatin1(id);
}

} // namespace

Acknowledgements Acknowledgements::stored(QSettings &settings, const QString &dataFile,
                                          int runNumber)
{
    Acknowledgements result;
    settings.beginGroup(group(dataFile, runNumber));
    for (const QString &key : settings.childKeys()) {
        // "<msecs> <login>"; the alarm's key has slashes, which a key cannot hold.
        const QString value = settings.value(key).toString();
        const qsizetype space = value.indexOf(QLatin1Char(' '));
        bool ok = false;
        const qint64 msecs = value.left(space).toLongLong(&ok);
        if (ok && msecs > 0)
            result.byAlarm.insert(QString(key).replace(QLatin1Char('|'), QLatin1Char('/')),
                                  {msecs, space < 0 ? QString() : value.mid(space + 1)});
    }
    settings.endGroup();
    return result;
}

void Acknowledgements::store(QSettings &settings, const QString &dataFile, int runNumber,
                             const Alarm &alarm)
{
    const Entry entry{alarm.ackMsecs, alarm.ackUser};
    byAlarm.insert(alarm.key(), entry);
    settings.beginGroup(group(dataFile, runNumber));
    settings.setValue(alarm.key().replace(QLatin1Char('/'), QLatin1Char('|')),
                      QStringLiteral("%1 %2").arg(entry.msecs).arg(entry.user));
    settings.endGroup();
}

void Acknowledgements::applyTo(AlarmTracker &tracker) const
{
    if (byAlarm.isEmpty())
        return;
    for (qsizetype i = 0; i < tracker.alarms().size(); ++i) {
        const auto found = byAlarm.constFind(tracker.alarms()[i].key());
        if (found != byAlarm.cend())
            tracker.acknowledge(i, found->msecs, found->user);
    }
}

QString Acknowledgements::login()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    if (user.isEmpty())
        user = accountName(); // a service or cron job may set none of them
    return user.isEmpty() ? QStringLiteral("unknown") : user;
}

std::unique_ptr<QSettings> Acknowledgements::viewerSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("tc8018"), QStringLiteral("tc8018-view"));
}
