// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/PublishState.h"

#include "platform/FileIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

// Keeps how far a data file has been published as a small JSON object, one state file for each
// combination of absolute data path, broker and topic. The three are joined by newlines and hashed
// with SHA-256, and the first 16 hex digits name the state file, so the same combination finds its
// state again at the next start. load() fills a state that save() wrote. The file identity and the
// tail bytes are computed here too, for telling later whether the data file is still the same one.
QString PublishState::pathFor(const QString &dataFile, const QString &broker, const QString &topic)
{
    const QString folder = stateFolder();
    const QString file = QFileInfo(dataFile).absoluteFilePath();
    const QByteArray key = QCryptographicHash::hash(
        (file + QLatin1Char('\n') + broker + QLatin1Char('\n') + topic).toUtf8(),
        QCryptographicHash::Sha256);
    return folder + QStringLiteral("/publish-") + QString::fromLatin1(key.toHex().left(16))
           + QStringLiteral(".json");
}

bool PublishState::load(const QString &statePath, PublishState *state, QString *error)
{
    *state = PublishState();
    QFile file(statePath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    // At most 64 KiB are read. Anything longer is cut there, and an object cut short fails as a
    // parse error.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024), &parseError);
    const QJsonObject object = document.object();
    // A missing offset, or one that is not a number, becomes -1 and so fails the same test as
    // broken JSON.
    const qint64 offset = qint64(object.value(QLatin1String("offset")).toDouble(-1));
    if (parseError.error != QJsonParseError::NoError || offset < 0) {
        *error = QStringLiteral("it is not a state file of this program");
        return false;
    }
    state->fileId = object.value(QLatin1String("id")).toString();
    state->offset = offset;
    state->tail = QByteArray::fromBase64(object.value(QLatin1String("tail")).toString().toLatin1());
    state->acknowledgements = qint64(object.value(QLatin1String("acknowledgements")).toDouble());
    return true;
}

bool PublishState::save(const QString &statePath, QString *error) const
{
    const QString folder = QFileInfo(statePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create its folder");
        return false;
    }
    QJsonObject object;
    object.insert(QLatin1String("id"), fileId);
    // JSON numbers are doubles, which hold whole byte offsets exactly up to 2^53.
    object.insert(QLatin1String("offset"), double(offset));
    object.insert(QLatin1String("tail"), QString::fromLatin1(tail.toBase64()));
    object.insert(QLatin1String("acknowledgements"), double(acknowledgements));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return replaceFile(statePath, folder, bytes, error);
}

QByteArray PublishState::tailOf(const QString &path, qint64 offset)
{
    QFile file(path);
    // At offset 100 this reads the 32 bytes from 68 to 99; at offset 10 it starts at 0 and gives
    // only 10 bytes.
    const qint64 from = qMax<qint64>(0, offset - kTailBytes);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return QByteArray();
    return file.read(offset - from);
}

QString PublishState::fileIdentity(const QString &path, QString *error)
{
    const std::optional<FileIdentity> identity = FileIdentity::ofPath(path, error);
    if (!identity)
        return QString();
    return QStringLiteral("%1:%2").arg(identity->device).arg(identity->inode);
}
