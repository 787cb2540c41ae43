// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ui/Twips.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace Twips {

// Converts sizes in twips, 1440 to the inch, into pixels, and places widgets, picks fonts and
// centres windows for the forms. Callers place a widget and set its font before fitting text,
// since fitText starts from both.
constexpr int kTwipsPerInch = 1440;

int toPixels(int twips, int logicalDpi)
{
    // Computed in double and rounded to nearest: 100 twips at 96 dpi are 6.67, so 7 pixels.
    return int(std::lround(double(twips) * logicalDpi / kTwipsPerInch));
}

QRect toRect(int left, int top, int width, int height, int logicalDpi)
{
    return QRect(toPixels(left, logicalDpi), toPixels(top, logicalDpi), toPixels(width, logicalDpi),
                 toPixels(height, logicalDpi));
}

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(toRect(left, top, width, height, widget->logicalDpiX()));
}

QFont font(const QStringList &families, qreal pointSize, bool bold)
{
    QFont result;
    // The first installed family in list order wins; if none is installed, the default family
    // stays.
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : families) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            result.setFamily(family);
            break;
        }
    }
    result.setPointSizeF(pointSize);
    result.setBold(bold);
    return result;
}

void fitText(QWidget *widget, const QString &text)
{
    // Room for a frame and the text's side margins.
    const QSizeF room(widget->width() - 4, widget->height());
    QFont font = widget->font();
    // Shrinks by half points until the text fits on one line or the size reaches 6, so a very long
    // text may still not fit.
    while (font.pointSizeF() > 6) {
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= room.width() && metrics.height() <= room.height())
            break;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    widget->setFont(font);
}

void centreOnScreen(QWidget *window)
{
    if (const QScreen *screen = window->screen()) {
        // Uses the frame, title bar included, because move() positions the frame's corner.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace Twips
