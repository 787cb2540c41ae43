// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "alarm/AcknowledgementStore.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <memory>

// Which of the data file's acknowledgements the broker has: every one up to an offset in
// the store (kept in the publisher's state), and those after it that it acknowledged on
// this connection. The others are told, in the store's order, until the broker has them,
// so that an acknowledgement given while the broker or the publisher was away is told
// when it is back.
class AcknowledgementReplay {
public:
    explicit AcknowledgementReplay(const QString &dataFile);

    // For tests: another store than the one beside the data file.
    void setStorePath(const QString &storePath);
    AcknowledgementStore &store() { return *m_store; }

    // Where the store's acknowledgements the broker has end, as the state keeps it.
    void setToldUpTo(qint64 end);
    qint64 toldUpTo() const { return m_toldUpTo; }

    // Reads what was added to the store since; a store shorter than what the broker has is
    // another one, told from its beginning.
    void refresh();
    // The broker has it: judged again in silence after a restart or a new connection.
    bool delivered(const AcknowledgementStore::Entry &entry) const;
    // Those after the broker's, not yet sent on this connection, in order.
    QVector<AcknowledgementStore::Entry> due();
    void sent(qint64 end);
    // The broker acknowledged the message, or there is none to send (another run's).
    void done(qint64 end);
    // A new connection or a new start: what was sent and not acknowledged is due again.
    void resend();

private:
    void advance();

    std::unique_ptr<AcknowledgementStore> m_store;
    qint64 m_toldUpTo = 0;
    QHash<qint64, bool> m_handled; // by the entry's end: sent (false) or done (true)
};
