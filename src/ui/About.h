// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QWidget>

// The "About the Author" window: texts only, shown beside the main window.
class About final : public QWidget {
    Q_OBJECT
public:
    explicit About(const QString &donationAddress, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_centred = false;
};
