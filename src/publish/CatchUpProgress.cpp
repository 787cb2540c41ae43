// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/CatchUpProgress.h"

#include <QFileInfo>
#include <QLocale>

namespace {

// Estimates the rest of a backlog from file offsets. rowSent() records how far the file is
// published, and a timer compares that with the file's present size, so rows appended meanwhile
// count as left. The first row only sets the base offset, which is why the rows told are m_sent +
// 1.
QString grouped(qint64 value)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

} // namespace

CatchUpProgress::CatchUpProgress(std::function<void(const QString &)> tell, qint64 lookBytes,
                                 std::chrono::milliseconds every, QObject *parent)
    : QObject(parent)
    , m_tell(std::move(tell))
    , m_lookBytes(lookBytes)
{
    m_timer.setInterval(every);
    connect(&m_timer, &QTimer::timeout, this, &CatchUpProgress::tick);
}

void CatchUpProgress::start(const QString &path)
{
    m_path = path;
    m_timer.start();
}

void CatchUpProgress::stop()
{
    m_timer.stop();
}

void CatchUpProgress::rowSent(qint64 committed)
{
    if (m_from < 0)
        m_from = committed;
    else
        ++m_sent;
    m_committed = committed;
}

void CatchUpProgress::tick()
{
    const qint64 left = QFileInfo(m_path).size() - m_committed;
    if (m_sent == 0 || left <= m_lookBytes) {
        if (m_told && m_sent > 0)
            m_tell(QStringLiteral("caught up with %1: %2 rows sent; following it.")
                       .arg(m_path, grouped(m_sent + 1)));
        m_told = m_told && m_sent == 0;
        return;
    }
    // The average leaves out the first row, whose length is unknown. From 1000 to 21000 over 200
    // rows gives 100 bytes a row, so 5000000 bytes left are about 50000 rows. The minimum of 1
    // keeps the division below valid.
    const qint64 bytesPerRow = qMax<qint64>(1, (m_committed - m_from) / m_sent);
    m_tell(QStringLiteral("catching up with %1: %2 rows sent, about %3 rows left (%4 MB).")
               .arg(m_path, grouped(m_sent + 1), grouped(left / bytesPerRow),
                    QString::number(double(left) / (1 << 20), 'f', 1)));
    m_told = true;
}
