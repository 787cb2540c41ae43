// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

// The system's text for a Win32 error code, without its closing full stop, to stand inside
// a sentence of ours.
inline QString windowsErrorText(unsigned long error)
{
    QString text = qt_error_string(int(error)).trimmed();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}
