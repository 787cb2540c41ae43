// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ui/ReadoutAccessible.h"

#include <QLabel>

namespace {

// Gives value labels an accessible interface whose text is what the label shows. name() marks the
// label and registers a factory that builds this class for marked labels only; setText() then
// changes the text and announces it. The text methods read the label afresh at each call, so
// nothing can go stale.
const char kReadout[] = "tc8018Readout";

QAccessibleInterface *readoutFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (label && label->property(kReadout).toBool())
        return new ReadoutAccessible(label);
    return nullptr;
}

} // namespace

ReadoutAccessible::ReadoutAccessible(QLabel *label)
    : QAccessibleWidget(label, QAccessible::StaticText)
{}

void ReadoutAccessible::name(QLabel *label, const QString &accessibleName)
{
    static const bool installed = [] {
        QAccessible::installFactory(readoutFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the old interface is dropped, because the factory looks for this mark when Qt
    // asks again.
    label->setProperty(kReadout, true);
    // Qt keeps the first interface made for a widget, which may be its own from before.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(label)));
    label->setAccessibleName(accessibleName);
}

void ReadoutAccessible::setText(QLabel *label, const QString &text)
{
    if (!QAccessible::isActive()) {
        label->setText(text);
        return;
    }
    // Kept before the change, because the update event needs both texts. An unchanged text sends
    // no event, so a repeated reading is not announced again.
    const QString old = label->text();
    label->setText(text);
    if (old == text)
        return;
    QAccessibleValueChangeEvent changed(label, text);
    QAccessible::updateAccessibility(&changed);
    QAccessibleTextUpdateEvent updated(label, 0, old, text);
    QAccessible::updateAccessibility(&updated);
}

QString ReadoutAccessible::shown() const
{
    return static_cast<const QLabel *>(object())->text();
}

QString ReadoutAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return shown();
    return QAccessibleWidget::text(t);
}

QAccessible::State ReadoutAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
}

void *ReadoutAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // The cast matters: with two base classes the text interface lies at another address than the
    // object, and a void pointer can't correct that later.
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

void ReadoutAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
}

QString ReadoutAccessible::text(int startOffset, int endOffset) const
{
    // The end offset is exclusive: for "+0025.30", offsets 1 and 5 give mid(1, 4), "0025".
    return shown().mid(startOffset, endOffset - startOffset);
}

int ReadoutAccessible::characterCount() const
{
    return int(shown().size());
}

QRect ReadoutAccessible::characterRect(int) const
{
    // Every character reports the whole label's rectangle, not its own.
    return rect();
}

int ReadoutAccessible::offsetAtPoint(const QPoint &) const
{
    return 0;
}

QString ReadoutAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}
