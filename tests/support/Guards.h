// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

#include <sys/resource.h>

// Each guard changes one thing on the machine for the length of a test and puts it back
// in its destructor, so a test that fails half-way leaves the machine as it found it.

// A small tmpfs mounted over a folder (needs root). Check mounted() before relying on it.
class TmpfsMount {
public:
    TmpfsMount(const QString &folder, const QByteArray &options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; } // why it is not mounted
    void unmount();

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

// A limit on the size of the files this process writes: a write past it fails with
// "File too large" instead of the process being killed by SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool applied() const { return m_applied; }
    QString error() const { return m_error; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    bool m_applied = false;
    QString m_error;
};

// Other permissions on a file or folder.
class PermissionsChange {
public:
    PermissionsChange(const QString &path, QFileDevice::Permissions permissions);
    ~PermissionsChange();
    PermissionsChange(const PermissionsChange &) = delete;
    PermissionsChange &operator=(const PermissionsChange &) = delete;

    bool applied() const { return m_applied; }

private:
    QString m_path;
    QFileDevice::Permissions m_saved;
    bool m_applied = false;
};

// An environment variable set to a value, or removed (std::nullopt).
class EnvironmentChange {
public:
    EnvironmentChange(const char *name, const std::optional<QByteArray> &value);
    ~EnvironmentChange();
    EnvironmentChange(const EnvironmentChange &) = delete;
    EnvironmentChange &operator=(const EnvironmentChange &) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_saved;
};

// Standard error sent to a file of its own, for a test that reads what the program says
// there.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    // What was written to standard error so far.
    QByteArray text() const;

private:
    int m_saved = -1;
    int m_file = -1;
};
