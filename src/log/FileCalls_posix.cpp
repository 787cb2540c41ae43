// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/FileCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Gathers the system calls behind FileCalls into one constant table and one changeable copy, with
// small wrappers where a plain function of the exact signature is wanted.
int openFile(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int syncData(int fd)
{
#if defined(__APPLE__)
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}

int statPath(const char *path, struct stat *info)
{
    return ::stat(path, info);
}

int statFile(int fd, struct stat *info)
{
    return ::fstat(fd, info);
}

} // namespace

const FileCalls &systemFileCalls()
{
    static const FileCalls calls{openFile, ::write,  ::pread, syncData, ::ftruncate,
                                 statFile, statPath, ::close, ::flock};
    return calls;
}

FileCalls &fileCalls()
{
    // Copied once, on the first call: entries changed through the reference stay changed, while
    // systemFileCalls() keeps the originals.
    static FileCalls calls = systemFileCalls();
    return calls;
}
