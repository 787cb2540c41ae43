// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QAccessibleWidget>

class QLabel;

// What a screen reader gets of a label that shows a value (a reading, the status, a file
// path): a name that says what the value is, and the value itself as the label's text
// and value. Qt's own label interface would give the name only, once one is set.
class ReadoutAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadoutAccessible(QLabel *label);

    // Gives the label this interface and its name.
    static void name(QLabel *label, const QString &accessibleName);
    // Sets the label's text and tells an assistive technology that listens.
    static void setText(QLabel *label, const QString &text);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    // QAccessibleTextInterface: the text is read-only and has no selection or cursor.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    QString shown() const;
};
