// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ConsolePlatform.h"

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

// Asks the descriptors behind stderr and stdout about their terminal; the first two functions are
// empty because POSIX has no console window to release and no text mode.
void releaseOwnConsole() {}

void makeStandardOutputBinary() {}

bool standardErrorIsTerminal()
{
    return ::isatty(::fileno(stderr)) == 1;
}

int standardErrorColumns()
{
    winsize size{};
    if (::ioctl(::fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

bool standardOutputIsTerminal()
{
    return ::isatty(::fileno(stdout)) == 1;
}
