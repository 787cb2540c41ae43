// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/MappedWindow.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The window mapped on this thread, which the bus-error handler may patch.
struct Guarded {
    char *begin = nullptr;
    size_t length = 0;
    volatile sig_atomic_t cutShort = 0;
};
thread_local Guarded t_guarded;

struct sigaction g_previous {};
uintptr_t g_pageMask = 0;

// A read past the end of a file cut short under its mapping raises SIGBUS. Within this
// thread's window the rest of the window becomes zero pages and the read goes on; any
// other bus error goes to the handler that was there before, or ends the program.
void onBusError(int, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    Guarded &window = t_guarded;
    char *at = static_cast<char *>(info->si_addr);
    if (window.begin && at >= window.begin && at < window.begin + window.length) {
        char *page = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(at) & g_pageMask);
        const size_t rest = size_t(window.begin + window.length - page);
        if (::mmap(page, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
            window.cutShort = 1;
            errno = savedErrno;
            return;
        }
    }
    ::sigaction(SIGBUS, &g_previous, nullptr);
    errno = savedErrno;
}

bool installHandler()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || MappedWindow::kAlignment % page != 0)
        return false;
    g_pageMask = ~uintptr_t(page - 1);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &g_previous) == 0;
}

} // namespace

bool MappedWindow::map(const QFile &file, qint64 offset, qint64 length)
{
    static const bool guarded = installHandler();
    unmap();
    if (!guarded || length <= 0 || offset % kAlignment != 0 || file.handle() < 0)
        return false;
    // Populated at once: the kernel reads the pages in ahead, as it does for a read.
    void *view =
        ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, file.handle(), off_t(offset));
    if (view == MAP_FAILED)
        return false;
    m_data = static_cast<const char *>(view);
    m_length = length;
    t_guarded.begin = static_cast<char *>(view);
    t_guarded.length = size_t(length);
    t_guarded.cutShort = 0;
    return true;
}

void MappedWindow::unmap()
{
    if (!m_data)
        return;
    ::munmap(const_cast<char *>(m_data), size_t(m_length));
    t_guarded.begin = nullptr;
    t_guarded.length = 0;
    m_data = nullptr;
    m_length = 0;
}

bool MappedWindow::cutShort() const
{
    return t_guarded.cutShort != 0;
}
