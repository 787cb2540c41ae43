// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/PlatformMapping.h"

#include <QDir>

namespace {

// Builds the devices and file paths the program uses from per-system defaults, which environment
// variables may override. The two file paths are derived from the root last, so an overridden root
// moves both.
constexpr char kDataFile[] = "c:\\derider\\data\\8018.txt";
constexpr char kBackupFile[] = "c:\\derider\\backup\\8018.bak";
constexpr char kDrive[] = "c:\\";

QString underRoot(const QString &root, const QString &windowsPath)
{
    // Drops the three characters of "c:\" and joins the rest to the root: with the root /srv/log
    // the data file becomes /srv/log/derider/data/8018.txt. cleanPath() removes the double slash
    // that a root ending in one would leave.
    QString relative = windowsPath.mid(int(qstrlen(kDrive)));
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

} // namespace

PlatformMapping PlatformMapping::fromEnvironment(const QProcessEnvironment &environment)
{
    PlatformMapping mapping;
#ifdef Q_OS_WIN
    mapping.com1Device = QStringLiteral("COM1");
    mapping.com2Device = QStringLiteral("COM2");
    mapping.root = QStringLiteral("c:/");
#else
    mapping.com1Device = QStringLiteral("/dev/ttyS0");
    mapping.com2Device = QStringLiteral("/dev/ttyS1");
    mapping.root = QDir::homePath();
#endif
    // The default set above is passed as the fallback, so an unset variable leaves it in place.
    mapping.com1Device = environment.value(QStringLiteral("TC8018_COM1"), mapping.com1Device);
    mapping.com2Device = environment.value(QStringLiteral("TC8018_COM2"), mapping.com2Device);
    const QString root = environment.value(QStringLiteral("TC8018_ROOT"));
    // An empty value counts as unset. A relative folder is made absolute now, so a later change of
    // the working directory does not move the files.
    if (!root.isEmpty())
        mapping.root = QDir(root).absolutePath();

    mapping.dataFile = underRoot(mapping.root, QString::fromLatin1(kDataFile));
    mapping.backupFile = underRoot(mapping.root, QString::fromLatin1(kBackupFile));
    return mapping;
}
