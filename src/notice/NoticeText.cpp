// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "notice/NoticeText.h"

#include <array>

namespace {

// The one table of what an operator does next, in the window's words and the service's.
struct Wording {
    char16_t mark; // a private-use character, which no notice holds otherwise
    const char *window;
    const char *service;
};

// The functions below pick their row by position, from 0 for startAgain() to 3 for
// stopTheOtherLoggerFirst(). Reordering the rows would silently give notices the wrong advice, so
// a new row belongs at the end, with a mark of its own and the array size raised.
constexpr std::array<Wording, 4> kWordings{{
    {u'\xE000', "press Start again", "the recorder tries again by itself"},
    {u'\xE001', "Add your user to the dialout group, log out and in",
     "Let the service's user open the device: the unit gives it the dialout group "
     "(SupplementaryGroups=), and a device other than ttyS, ttyUSB or ttyACM needs a "
     "DeviceAllow= line in a drop-in (systemctl edit tc8018-record@NAME)"},
    {u'\xE002', "press Start again",
     "start the recorder again (systemctl restart tc8018-record@NAME)"},
    {u'\xE003',
     "Stop the run in the other logger's window and press Start here again, or close this "
     "window",
     "Stop the other logger (Stop in its window, or systemctl stop for another recorder's "
     "service), then start this recorder again (systemctl restart tc8018-record@NAME)"},
}};

QString markOf(const Wording &wording)
{
    return QString(QChar(wording.mark));
}

} // namespace

QString NoticeText::duration(qint64 ms)
{
    // Rounded to whole seconds before the unit is chosen, so 59,600 ms reads "1 min 0 s" and not
    // "60 s".
    const qint64 s = (ms + 500) / 1000;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    // Seconds are cut off, not rounded, from an hour upwards: 7,830 s gives 7830 / 3600 = 2 h and
    // 630 / 60 = 10 min.
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60);
}

QString NoticeText::rowsLogged(int rows)
{
    return rows == 1 ? QStringLiteral("1 row was logged")
                     : QStringLiteral("%1 rows were logged").arg(rows);
}

QString NoticeText::startAgain()
{
    // Returns only the mark character, so a notice built with it has to pass through worded()
    // before anyone reads it.
    return markOf(kWordings[0]);
}

QString NoticeText::letUserOpenPort()
{
    return markOf(kWordings[1]);
}

QString NoticeText::startAgainByHand()
{
    return markOf(kWordings[2]);
}

QString NoticeText::stopTheOtherLoggerFirst()
{
    return markOf(kWordings[3]);
}

QString NoticeText::worded(const QString &text, FrontEnd frontEnd)
{
    QString out = text;
    // Replaces every occurrence of each mark and leaves other text untouched. No wording contains
    // a mark itself, so the order of the passes does not matter.
    for (const Wording &wording : kWordings)
        out.replace(
            QChar(wording.mark),
            QString::fromUtf8(frontEnd == FrontEnd::Window ? wording.window : wording.service));
    return out;
}
