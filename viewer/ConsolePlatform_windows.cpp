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

bool standardErrorIsTerminal()
{
    return ::_isatty(::_fileno(stderr)) != 0;
}

int standardErrorColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

bool standardOutputIsTerminal()
{
    return ::_isatty(::_fileno(stdout)) != 0;
}
