// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ConsolePlatform.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <qt_windows.h>

void releaseOwnConsole()
{
    // A console that a prompt or a script shares with the viewer lists them too.
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) == 1)
        ::FreeConsole();
}

void makeStandardOutputBinary()
{
    ::_setmode(::_fileno(stdout), _O_BINARY);
}
