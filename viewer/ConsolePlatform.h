// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

// The viewer is a console program, so that its command-line forms print and return their
// exit codes to a prompt or a script. Started from the desktop for its window, it lets go
// of the console window that Windows opened for it alone: closing that would end the viewer.
void releaseOwnConsole();

// Standard output takes bytes as they are. Windows' C library otherwise writes CR LF for
// every LF, which makes the CSV's CR LF line ends CR CR LF.
void makeStandardOutputBinary();

// Whether standard error is a terminal (a console on Windows), where a progress line may be
// rewritten in place; not through a pipe or into a file.
bool standardErrorIsTerminal();
bool standardOutputIsTerminal();
// The columns of that terminal, 80 where it does not say.
int standardErrorColumns();
