// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "notice/NoticeText.h"

#include <QString>

#include <functional>

// Where the logger's notices go: each as it happens, with how grave it is, and what is
// still to tell about lines lost as the program ends.
struct Notices {
    using Tell = std::function<void(NoticeText::Level, const QString &)>;
    using TellAtExit = std::function<void(const QString &)>;

    Tell tell;
    TellAtExit atExit;
};
