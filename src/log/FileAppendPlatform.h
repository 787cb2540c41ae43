// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "log/FileAppend.h"

// The system's half of the file operations, one source file per platform.

// Appends to a file whose folder exists, as one unit, synced to the disk; a failed write
// is cut back.
FileWriteResult appendInFolder(const QString &path, const QByteArray &bytes);

// Creates a missing file, empty, in a folder that exists.
FileWriteResult makeFileInFolder(const QString &path);
