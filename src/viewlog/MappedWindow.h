// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QtGlobal>

class QFile;

// A read-only view of part of a log file, for a scan that reads it faster than a copy
// would. Another program may cut the file short meanwhile: the bytes past its new end then
// read as zeros instead of ending the program, and cutShort() says so. One view at a time
// per thread; where the system gives no such view, map() is false and the caller reads.
class MappedWindow {
public:
    MappedWindow() = default;
    ~MappedWindow() { unmap(); }
    MappedWindow(const MappedWindow &) = delete;
    MappedWindow &operator=(const MappedWindow &) = delete;

    // Maps `length` bytes from `offset` (a multiple of kAlignment) of the open file.
    bool map(const QFile &file, qint64 offset, qint64 length);
    void unmap();
    const char *data() const { return m_data; }
    // Some of the bytes read since map() lay past the file's end.
    bool cutShort() const;

    static constexpr qint64 kAlignment = 64 * 1024;

private:
    const char *m_data = nullptr;
    qint64 m_length = 0;
};
