// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TerminalProgress.h"

#include "ConsolePlatform.h"

#include <QLocale>

#include <chrono>
#include <cstdio>

namespace {

// Shows the progress of long work as one line on standard error. step() names a piece of work and
// its row count; rowsDone() then builds the text with line() and passes it to show(), which writes
// over the line before. Calls that come sooner than this interval after the last rewrite return at
// once, so rowsDone() may be called often. show() and clear() share m_shownWidth, which is 0 while
// nothing stands on the line.
constexpr std::chrono::milliseconds kRewriteEvery(250);

QString grouped(qint64 value)
{
    // The fixed locale groups by commas whatever the user's language: 1290000 gives 1,290,000.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(value);
}

void writeError(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

TerminalProgress::TerminalProgress(bool outputOnStandardOutput)
    : m_on(standardErrorIsTerminal() && !(outputOnStandardOutput && standardOutputIsTerminal()))
{
    m_begun.start();
    m_stepped.start();
}

TerminalProgress::~TerminalProgress()
{
    clear();
}

void TerminalProgress::step(const QString &what, qsizetype rows)
{
    m_what = what;
    m_total = rows;
    m_stepped.restart();
    m_shownAt = -1; // a new step shows at once
    rowsDone(0);
}

bool TerminalProgress::rowsDone(qsizetype rows)
{
    if (!m_on)
        return true;
    // The whole work's timer paces the rewrites: after one at 1000 ms, a call at 1200 ms is
    // skipped and one at 1250 ms writes.
    const qint64 now = m_begun.elapsed();
    if (m_shownAt >= 0 && now - m_shownAt < kRewriteEvery.count())
        return true;
    m_shownAt = now;
    // A line as wide as the terminal would wrap, and "\r" would rewrite only its last part.
    show(line(m_what, rows, m_total, double(m_stepped.elapsed()) / 1000,
              qMax(20, standardErrorColumns() - 1)));
    return true;
}

RowProgress TerminalProgress::counter()
{
    return [this](qsizetype rows) { return rowsDone(rows); };
}

QString TerminalProgress::line(const QString &what, qsizetype done, qsizetype total, double seconds,
                               int columns)
{
    const QString program = QStringLiteral("tc8018-view: ");
    if (total <= 0)
        return (program + what + QStringLiteral("...")).left(columns);
    // 50 of 200 rows is 25 %; more rows than announced stay at 100 %.
    const QString rows = QStringLiteral("%1 % (%2 of %3 rows)")
                             .arg(qMin<qint64>(100, done * 100 / total))
                             .arg(grouped(done), grouped(total));
    QString left, rate;
    if (done > 0 && seconds > 0) {
        // 1,000 of 4,000 rows in 2 s make 500 rows/s, and the 3,000 left take 6 s. Without rows or
        // time there is no rate to divide by, and both texts stay empty.
        const double perSecond = double(done) / seconds;
        left = QStringLiteral(", %1 s left")
                   .arg(qRound64(double(total - qMin(done, total)) / perSecond));
        rate = QStringLiteral(", %1 rows/s").arg(grouped(qRound64(perSecond)));
    }
    // The most that fits: the program's name and the rate go first.
    for (const QString &text : {program + what + QStringLiteral(": ") + rows + left + rate,
                                what + QStringLiteral(": ") + rows + left + rate,
                                what + QStringLiteral(": ") + rows + left})
        if (text.size() <= columns)
            return text;
    return (what + QStringLiteral(": ") + rows + left).left(columns);
}

void TerminalProgress::show(const QString &text)
{
    QByteArray bytes = text.toLocal8Bit();
    const int width = int(bytes.size());
    // Spaces over what a longer line before left.
    if (width < m_shownWidth)
        bytes += QByteArray(m_shownWidth - width, ' ');
    writeError('\r' + bytes);
    m_shownWidth = width;
}

void TerminalProgress::clear()
{
    if (m_shownWidth == 0)
        return;
    // Blanks the line, then returns the cursor to its start for whatever is written next.
    writeError('\r' + QByteArray(m_shownWidth, ' ') + '\r');
    m_shownWidth = 0;
}
