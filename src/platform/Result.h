// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

#include <utility>

// The outcome of something that can fail. It is a failure until the code that did the
// work says it succeeded, so a path that forgets to fill it in reports a failure, never a
// success. `error` is for the operator: what failed, where, why and what to do.
struct Result {
    bool ok = false;
    QString error; // with !ok

    static Result success()
    {
        Result result;
        result.ok = true;
        return result;
    }
    static Result failure(QString error)
    {
        Result result;
        result.error = std::move(error);
        return result;
    }
};

// The same with a reason code, for callers that act on why it failed: `Reason` is an
// enumeration whose value-initialised member means no reason was given.
template <typename Reason>
struct ResultWith : Result {
    Reason reason{};

    static ResultWith success()
    {
        ResultWith result;
        result.ok = true;
        return result;
    }
    static ResultWith failure(Reason reason, QString error)
    {
        ResultWith result;
        result.reason = reason;
        result.error = std::move(error);
        return result;
    }
};
