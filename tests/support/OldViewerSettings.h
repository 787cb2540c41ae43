// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/Alarm.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

// An acknowledgement as the viewer kept it in its settings before the data file's store:
// under the hash of the file's path and the run, the alarm's key with '|' for '/'.
inline void keepInOldViewerSettings(QSettings &settings, const QString &dataFile, int run,
                                    const Alarm &alarm)
{
    const QString file = QFileInfo(dataFile).canonicalFilePath();
    const QByteArray id =
        QCryptographicHash::hash((file + QLatin1Char('\n') + QString::number(run)).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    settings.setValue(QStringLiteral("acknowledged/") + QString::fromLatin1(id) + QLatin1Char('/')
                          + alarm.key().replace(QLatin1Char('/'), QLatin1Char('|')),
                      QStringLiteral("%1 %2").arg(alarm.ackMsecs).arg(alarm.ackUser));
}
