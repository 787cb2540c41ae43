// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/AcknowledgementBook.h"

AcknowledgementBook::AcknowledgementBook(const QString &path)
    : m_settings(path.isEmpty() ? Acknowledgements::viewerSettings()
                                : std::make_unique<QSettings>(path, QSettings::IniFormat))
{}

AcknowledgementStore &AcknowledgementBook::storeOf(const QString &dataFile)
{
    std::unique_ptr<AcknowledgementStore> &store = m_stores[dataFile];
    if (!store) {
        store = std::make_unique<AcknowledgementStore>(dataFile);
        // A store it cannot write keeps them in the settings, and store() tells why.
        const QString notTakenOver = store->takeOver(*m_settings);
        Q_UNUSED(notTakenOver)
    }
    return *store;
}

Acknowledgements AcknowledgementBook::stored(const QString &dataFile, int run)
{
    // Another program may have written since: read the store again.
    AcknowledgementStore &store = storeOf(dataFile);
    store.refresh();
    return store.forRun(run);
}

bool AcknowledgementBook::store(const QString &dataFile, int run, const Alarm &alarm,
                                QString *error)
{
    const AcknowledgementStore::Result kept =
        storeOf(dataFile).add(alarm, run, QByteArray(), QStringLiteral("web"));
    if (!kept.ok)
        *error = kept.message;
    return kept.ok;
}
