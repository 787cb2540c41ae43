// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ui/About.h"

#include "ui/Twips.h"

#include <QLabel>
#include <QLineEdit>

namespace {

// Builds a small fixed-size window from a table of captions measured in twips, plus one read-only
// field showing the address it was given. The constructor does nearly all the work, and finds two
// of the labels again by object name to tie them to the field or name them for screen readers. The
// first show centres the window; later shows leave it where it is.
const QStringList kComic{QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"),
                         QStringLiteral("DejaVu Sans")};

} // namespace

About::About(const QString &donationAddress, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About the Author"));
    // At 96 dpi this gives 6000 * 96 / 1440 = 400 by 3810 * 96 / 1440 = 254 pixels.
    setFixedSize(Twips::toPixels(6000, logicalDpiX()), Twips::toPixels(3810, logicalDpiY()));

    const QFont font = Twips::font(kComic, 12);
    struct Text {
        const char *name;
        QString text;
        int left, top, width, height;
    };
    const Text texts[] = {
        {"Author", QString(), 960, 240, 3735, 375},
        {"Label2", QStringLiteral("Revision:  R041310"), 960, 600, 3735, 375},
        {"Label1",
         QStringLiteral(
             "Welcome to this program!  If you find it useful please consider a donation."),
         360, 1320, 5055, 735},
        {"Email", QStringLiteral("Website:"), 120, 2280, 1575, 375},
        {"Thanks", QStringLiteral("Thanks in advance for any support offered!"), 120, 2880, 5535,
         375},
    };
    for (const Text &text : texts) {
        auto *label = new QLabel(text.text, this);
        label->setObjectName(QLatin1String(text.name));
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
        Twips::place(label, text.left, text.top, text.width, text.height);
    }

    auto *address = new QLineEdit(donationAddress, this);
    address->setObjectName(QStringLiteral("Text1"));
    address->setReadOnly(true);
    address->setFont(font);
    address->setAlignment(Qt::AlignCenter);
    Twips::place(address, 1800, 2280, 3975, 375);
    // Must follow setFont and place, because the fitting starts from the field's current font and
    // size.
    Twips::fitText(address, donationAddress);
    setFocusProxy(address);

    // For screen readers: the address is named by its caption, the empty author line by
    // what it is for.
    address->setAccessibleName(QStringLiteral("Website"));
    address->setAccessibleDescription(QStringLiteral("The address of the donation page"));
    // Both names must match rows of the table above: findChild returns null for an unknown name,
    // and the result is used at once.
    findChild<QLabel *>(QStringLiteral("Email"))->setBuddy(address);
    findChild<QLabel *>(QStringLiteral("Author"))->setAccessibleName(QStringLiteral("Author"));
}

void About::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred)
        return;
    // Set once and never cleared, so a reopened window stays where the user moved it.
    m_centred = true;
    Twips::centreOnScreen(this);
}
