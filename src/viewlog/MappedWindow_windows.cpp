// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/MappedWindow.h"

// A mapped view keeps a file from getting shorter on Windows: the logger could not cut
// back an append that failed. The scan reads instead.
bool MappedWindow::map(const QFile &, qint64, qint64)
{
    return false;
}

void MappedWindow::unmap() {}

bool MappedWindow::cutShort() const
{
    return false;
}
