// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

#include <utility>

// The outcome of an operation that can fail. It is a failure until it is made a success,
// so that one left unset is never taken for success; `code` is the reason where a caller
// branches on it, and `error` says what failed and why, in the operator's words.
struct Result {
    bool ok = false;
    int code = 0; // the library's or the system's reason, 0 when it gives none
    QString error;

    static Result success()
    {
        Result done;
        done.ok = true;
        return done;
    }
    static Result failure(QString error, int code = 0)
    {
        Result failed;
        failed.code = code;
        failed.error = std::move(error);
        return failed;
    }
};
