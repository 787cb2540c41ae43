// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

// While it lives, what is written to the process's standard error goes nowhere: the
// workbook library prints its own lines there on a failure (a full disk), which has no
// switch, and the program's message already says what failed and why. Where standard
// error cannot be set aside, it stays as it is.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int m_saved = -1; // standard error's own descriptor, kept to put it back
};
