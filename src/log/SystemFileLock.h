// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "log/FileAppend.h"

#include <QString>

// An exclusive lock that the system keeps on one file itself, whichever path or link
// reached it, for as long as this object holds it; a process that ends loses its locks.
// It is what makes two paths to one file (a hard link under another root) one hold.
class SystemFileLock {
public:
    enum class Outcome { Taken, HeldByOther, Failed };

    SystemFileLock() = default;
    ~SystemFileLock();
    SystemFileLock(const SystemFileLock &) = delete;
    SystemFileLock &operator=(const SystemFileLock &) = delete;

    // Opens the file at `path`, which must exist, and locks it without waiting.
    Outcome take(const QString &path);
    void release();
    bool held() const { return m_handle != kNone; }
    // The file held, as it was when it was taken.
    const FileIdentity &identity() const { return m_identity; }
    // After Failed: the system's reason. After HeldByOther: who holds it, when the system
    // can say ("process 123, tc8018 on this computer"), else empty.
    const QString &error() const { return m_error; }
    const QString &holder() const { return m_holder; }

private:
    static constexpr qintptr kNone = -1;
    qintptr m_handle = kNone;
    FileIdentity m_identity;
    QString m_error;
    QString m_holder;
};
