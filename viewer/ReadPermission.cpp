// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ReadPermission.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The mode as ls shows it: rw-r-----.
QString modeText(QFileDevice::Permissions permissions)
{
    // The order of the array is the order of the letters, read, write and execute for owner, group
    // and others: mode 750 gives rwxr-x---.
    const struct {
        QFileDevice::Permission permission;
        char letter;
    } bits[] = {{QFileDevice::ReadOwner, 'r'},  {QFileDevice::WriteOwner, 'w'},
                {QFileDevice::ExeOwner, 'x'},   {QFileDevice::ReadGroup, 'r'},
                {QFileDevice::WriteGroup, 'w'}, {QFileDevice::ExeGroup, 'x'},
                {QFileDevice::ReadOther, 'r'},  {QFileDevice::WriteOther, 'w'},
                {QFileDevice::ExeOther, 'x'}};
    QString text;
    for (const auto &bit : bits)
        text += permissions.testFlag(bit.permission) ? QLatin1Char(bit.letter) : QLatin1Char('-');
    return text;
}

// Serves folder and file alike: `what` names the kind and `needed` ends the phrase "you may not".
// One arg() call fills all places at once, so a % in a path is not taken for a place, and %4 gets
// the group both times.
QString refusal(const QFileInfo &info, const QString &what, const QString &needed)
{
    return QStringLiteral("permission denied: %1 %2 is %3's, group %4, mode %5, and you are "
                          "neither its owner nor in its group, so you may not %6. Ask to be "
                          "added to the group %4 (the recorder's services give their files to "
                          "tc8018-read: sudo adduser $USER tc8018-read, then log in again), or "
                          "read a copy")
        .arg(what, QDir::toNativeSeparators(info.absoluteFilePath()), info.owner(), info.group(),
             modeText(info.permissions()), needed);
}

} // namespace

QString readPermissionProblem(const QString &path)
{
#ifdef Q_OS_WIN
    // Access lists decide there, which owner, group and mode do not show.
    (void)path;
    // Empty means no permission reason, so cannotReadText() uses the caller's reason and advice.
    return QString();
#endif
    // The nearest folder that refuses to be entered comes first: below it nothing can be
    // looked at.
    const QFileInfo file(path);
    QStringList folders;
    for (QDir folder = file.absoluteDir();; folder.cdUp()) {
        // Prepending puts the root first: /a/b/log.txt gives /, /a, /a/b. The root is added before
        // the loop ends on it.
        folders.prepend(folder.absolutePath());
        if (folder.isRoot())
            break;
    }
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        // For a folder, the execute permission is the right to enter it. A missing folder is
        // passed over, as that is no refusal.
        if (info.exists() && !info.isExecutable())
            return refusal(info, QStringLiteral("the folder"), QStringLiteral("look into it"));
    }
    if (file.exists() && !file.isReadable())
        return refusal(file, QStringLiteral("the file"), QStringLiteral("read it"));
    return QString();
}

QString cannotReadText(const QString &path, const QString &reason, const QString &advice)
{
    // A refusal replaces the advice as well, because its text already says what to do.
    const QString refused = readPermissionProblem(path);
    return refused.isEmpty() ? QStringLiteral("cannot read %1: %2. %3").arg(path, reason, advice)
                             : QStringLiteral("cannot read %1: %2.").arg(path, refused);
}
