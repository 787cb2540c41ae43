// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "Guards.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

// Holds scoped changes to the process or the system that are undone in the destructor: a mount, a
// file size limit, permissions, an environment variable and where standard error goes. The
// constructors save the old state, and those that can fail also note whether the change took hold,
// so that only a real change is undone. Guards over the same thing must end in reverse order, or
// an outdated state is put back.
TmpfsMount::TmpfsMount(const QString &folder, const QByteArray &options)
    : m_folder(QFile::encodeName(folder))
{
#ifdef Q_OS_LINUX
    m_mounted = ::mount("tc8018", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    if (!m_mounted)
        m_error = QStringLiteral("cannot mount a tmpfs on %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
#else
    Q_UNUSED(options);
    m_error = QStringLiteral("no tmpfs on this system");
#endif
}

TmpfsMount::~TmpfsMount()
{
    unmount();
}

void TmpfsMount::unmount()
{
#ifdef Q_OS_LINUX
    if (m_mounted)
        ::umount2(m_folder.constData(), MNT_DETACH);
#endif
    // Clearing the flag lets the destructor run after an explicit unmount() without unmounting
    // twice.
    m_mounted = false;
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    rlimit limit = m_saved;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    limit.rlim_cur = rlim_t(bytes);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With it ignored,
    // the write fails with EFBIG instead.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_applied = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!m_applied) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        std::signal(SIGXFSZ, m_savedHandler);
    }
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_applied)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_savedHandler);
}

PermissionsChange::PermissionsChange(const QString &path, QFileDevice::Permissions permissions)
    : m_path(path)
    , m_saved(QFile::permissions(path))
{
    m_applied = QFile::exists(path) && QFile::setPermissions(path, permissions);
}

PermissionsChange::~PermissionsChange()
{
    if (m_applied)
        QFile::setPermissions(m_path, m_saved);
}

EnvironmentChange::EnvironmentChange(const char *name, const std::optional<QByteArray> &value)
    : m_name(name)
{
    // qgetenv() returns an empty array both for an unset and for an empty variable, so the two are
    // told apart here.
    if (qEnvironmentVariableIsSet(name))
        m_saved = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

EnvironmentChange::~EnvironmentChange()
{
    if (m_saved)
        qputenv(m_name.constData(), *m_saved);
    else
        qunsetenv(m_name.constData());
}

StandardErrorCapture::StandardErrorCapture()
{
    char name[] = "/tmp/tc8018-stderr-XXXXXX";
    m_file = ::mkstemp(name);
    if (m_file < 0)
        return;
    ::unlink(name);
    // Text already buffered belongs to the old target and must leave before the switch.
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(m_file, STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture()
{
    if (m_saved >= 0) {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    if (m_file >= 0)
        ::close(m_file);
}

QByteArray StandardErrorCapture::text() const
{
    std::fflush(stderr);
    QByteArray text;
    char buffer[4096];
    off_t at = 0;
    ssize_t got = 0;
    // pread() keeps its own position and leaves the shared file offset alone, so later messages
    // still land at the end.
    while (m_file >= 0 && (got = ::pread(m_file, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, got);
        at += got;
    }
    return text;
}
