// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/AcknowledgementReplay.h"

// Delivery is tracked by one offset, m_toldUpTo, and a hash of the entries beyond it, marked sent
// or done. due() offers entries that are in neither, sent() keeps them from being offered twice,
// and done() lets the offset advance. resend() forgets the merely sent ones, so due() returns them
// again.
AcknowledgementReplay::AcknowledgementReplay(const QString &dataFile)
    : m_store(std::make_unique<AcknowledgementStore>(dataFile))
{}

void AcknowledgementReplay::setStorePath(const QString &storePath)
{
    // The old store's data file path is read before the assignment destroys that store.
    m_store = std::make_unique<AcknowledgementStore>(m_store->dataFile(), storePath);
    m_handled.clear();
}

void AcknowledgementReplay::setToldUpTo(qint64 end)
{
    m_toldUpTo = end;
    m_handled.clear();
}

bool AcknowledgementReplay::delivered(const AcknowledgementStore::Entry &entry) const
{
    return entry.end <= m_toldUpTo || m_handled.value(entry.end, false);
}

void AcknowledgementReplay::refresh()
{
    m_store->refresh();
    const QVector<AcknowledgementStore::Entry> &entries = m_store->entries();
    if (m_toldUpTo > 0 && (entries.isEmpty() || entries.last().end < m_toldUpTo)) {
        m_toldUpTo = 0;
        m_handled.clear();
    }
}

QVector<AcknowledgementStore::Entry> AcknowledgementReplay::due()
{
    refresh();
    QVector<AcknowledgementStore::Entry> result;
    for (const AcknowledgementStore::Entry &entry : m_store->entries())
        if (entry.end > m_toldUpTo && !m_handled.contains(entry.end))
            result << entry;
    return result;
}

void AcknowledgementReplay::sent(qint64 end)
{
    m_handled.insert(end, false);
}

void AcknowledgementReplay::done(qint64 end)
{
    m_handled.insert(end, true);
    advance();
}

void AcknowledgementReplay::resend()
{
    for (auto i = m_handled.begin(); i != m_handled.end();)
        i = i.value() ? std::next(i) : m_handled.erase(i);
}

void AcknowledgementReplay::advance()
{
    for (const AcknowledgementStore::Entry &entry : m_store->entries()) {
        if (entry.end <= m_toldUpTo)
            continue;
        // The offset never jumps a gap. With entries ending at 100, 200 and 300, done(200) leaves
        // it at 0; done(100) then carries it to 200.
        if (!m_handled.value(entry.end, false))
            break;
        m_handled.remove(entry.end);
        m_toldUpTo = entry.end;
    }
}
