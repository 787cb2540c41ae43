// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

class QWidget;

// Window geometry is given in twips, 1440 to the logical inch.
namespace Twips {

int toPixels(int twips, int logicalDpi);
QRect toRect(int left, int top, int width, int height, int logicalDpi);
// Places a widget at a position and size in twips within its parent.
void place(QWidget *widget, int left, int top, int width, int height);

// A font of the first installed family of the list, at a size in points.
QFont font(const QStringList &families, qreal pointSize, bool bold = false);
// Shrinks a widget's font, half a point at a time, until its text fits inside it.
void fitText(QWidget *widget, const QString &text);

// Moves a top-level window to the middle of its screen.
void centreOnScreen(QWidget *window);

} // namespace Twips
