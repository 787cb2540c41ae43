// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

// A data file's generation, and the look that tells when the file was rewritten in place.
//
// The generation names the file's beginning: a hash of its bytes up to the end of its
// first row. A file rewritten from another beginning (truncated and logged into again, or
// overwritten by another log) is a new generation, so its rows are named afresh although
// its identity and their offsets are those of rows before; the same file read again, after
// its state was removed, names its rows as before.
//
// The look compares the bytes just before the offset read so far with those that were
// read there: cheap enough for every look at the file.
class FileGeneration {
public:
    static constexpr qint64 kWindowBytes = 256;

    // The generation of the file whose first row ends at firstRowEnd; "" when it cannot be
    // read.
    static QString of(const QString &path, qint64 firstRowEnd);

    // The bytes before `offset` as the file holds them now.
    void start(const QString &path, qint64 offset);
    // Bytes read on, up to `end`.
    void read(const QByteArray &bytes, qint64 end);
    // Whether the file still holds the bytes read, or what happened to it.
    enum class Look { Same, Shortened, Rewritten };
    Look changed(const QString &path) const;

private:
    QByteArray m_window; // the last bytes before m_end
    qint64 m_end = 0;
};
