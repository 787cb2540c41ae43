// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "workbook/QuietStandardError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>

QuietStandardError::QuietStandardError()
{
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return;
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved >= 0 && ::dup2(nowhere, STDERR_FILENO) < 0) {
        ::close(m_saved);
        m_saved = -1;
    }
    ::close(nowhere);
}

QuietStandardError::~QuietStandardError()
{
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    // Put back even when interrupted: a lost standard error would hide every later message.
    while (::dup2(m_saved, STDERR_FILENO) < 0 && errno == EINTR) {
    }
    ::close(m_saved);
}
