// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/AccountName.h"

#include <windows.h>

#include <iterator>

QString accountName()
{
    wchar_t name[257];
    DWORD size = DWORD(std::size(name));
    if (!GetUserNameW(name, &size) || size == 0)
        return QString();
    return QString::fromWCharArray(name, int(size) - 1); // the size counts the terminating zero
}
