// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QAccessibleWidget>

class QComboBox;

// What a screen reader gets of an editable list: its own name ("Vin 3 input range") and
// the chosen text as its value. Qt on Linux names a list by its current text, so eight
// lists on "Not Used" would all sound alike.
class RangeListAccessible final : public QAccessibleWidget {
public:
    explicit RangeListAccessible(QComboBox *list);

    // Gives the list this interface and its name.
    static void name(QComboBox *list, const QString &accessibleName);

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *list() const;
};
