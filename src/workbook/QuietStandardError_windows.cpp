// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "workbook/QuietStandardError.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

QuietStandardError::QuietStandardError()
{
    std::fflush(stderr);
    const int nowhere = _open("NUL", _O_WRONLY);
    if (nowhere < 0)
        return;
    m_saved = _dup(_fileno(stderr));
    if (m_saved >= 0 && _dup2(nowhere, _fileno(stderr)) != 0) {
        _close(m_saved);
        m_saved = -1;
    }
    _close(nowhere);
}

QuietStandardError::~QuietStandardError()
{
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    _dup2(m_saved, _fileno(stderr)); // nothing more to do when even this fails
    _close(m_saved);
}
