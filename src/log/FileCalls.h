// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// The system calls the log writer makes on its files, in one place, so that a test can
// make any one of them fail and see what the writer does next.
struct FileCalls {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *bytes, size_t size);
    ssize_t (*pread)(int fd, void *bytes, size_t size, off_t offset);
    int (*fdatasync)(int fd);
    int (*ftruncate)(int fd, off_t size);
    int (*fstat)(int fd, struct stat *info);
    int (*stat)(const char *path, struct stat *info);
    int (*close)(int fd);
    int (*flock)(int fd, int operation);
};

// The calls in use; the system's own unless a test has put others in.
FileCalls &fileCalls();
// The system's own calls.
const FileCalls &systemFileCalls();
