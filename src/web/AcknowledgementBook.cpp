// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/AcknowledgementBook.h"

#include "alarm/AcknowledgementStore.h"

AcknowledgementBook::AcknowledgementBook(const QString &path)
    : m_storePath(path)
{}

Acknowledgements AcknowledgementBook::stored(const QString &dataFile, int run)
{
    // Another program may have written since: the store is read again.
    const AcknowledgementStore store(dataFile, m_storePath);
    return store.forRun(run);
}

bool AcknowledgementBook::store(const QString &dataFile, int run, const Alarm &alarm,
                                QString *error)
{
    AcknowledgementStore store(dataFile, m_storePath);
    const AcknowledgementStore::Result result =
        store.add(alarm, run, QByteArray(), QStringLiteral("web"));
    if (!result.ok && error)
        *error = result.message;
    return result.ok;
}
