// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ui/RangeListAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace {

// Gives chosen combo boxes their own accessible interface. name() marks a list with a property and
// registers a factory; when Qt next asks for the list's interface, the factory sees the mark and
// builds this class. The object then reads the list live and keeps no copy of its text.
const char kNamedList[] = "tc8018NamedList";

QAccessibleInterface *namedListFactory(const QString &, QObject *object)
{
    auto *list = qobject_cast<QComboBox *>(object);
    // Qt offers the factory other objects too; null for an unmarked one lets Qt go on to its usual
    // interface.
    if (list && list->property(kNamedList).toBool())
        return new RangeListAccessible(list);
    return nullptr;
}

} // namespace

RangeListAccessible::RangeListAccessible(QComboBox *list)
    : QAccessibleWidget(list, QAccessible::ComboBox)
{}

void RangeListAccessible::name(QComboBox *list, const QString &accessibleName)
{
    // A static initialiser runs once, so the factory is registered once however many lists are
    // named.
    static const bool installed = [] {
        QAccessible::installFactory(namedListFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The mark must come before the old interface is dropped, as the factory tests it when the
    // next one is made.
    list->setProperty(kNamedList, true);
    // Qt keeps the first interface made for a widget, which may be its own from before.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(list)));
    list->setAccessibleName(accessibleName);
}

QComboBox *RangeListAccessible::list() const
{
    return static_cast<QComboBox *>(object());
}

QString RangeListAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return list()->currentText();
    return QAccessibleWidget::text(t);
}

// The entries first, then the field a text is typed into.
int RangeListAccessible::childCount() const
{
    return list()->lineEdit() ? 2 : 1;
}

QAccessibleInterface *RangeListAccessible::child(int index) const
{
    if (index == 0)
        return QAccessible::queryAccessibleInterface(list()->view());
    if (index == 1 && list()->lineEdit())
        return QAccessible::queryAccessibleInterface(list()->lineEdit());
    return nullptr;
}

// Mirrors child(): the view is 0 and the line edit 1, so the two must change together.
int RangeListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    if (child->object() == list()->view())
        return 0;
    if (list()->lineEdit() && child->object() == list()->lineEdit())
        return 1;
    return -1;
}

QStringList RangeListAccessible::actionNames() const
{
    return {showMenuAction(), pressAction()};
}

void RangeListAccessible::doAction(const QString &actionName)
{
    if (actionName == showMenuAction() || actionName == pressAction())
        list()->showPopup();
}
