// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

// The system's half of reading log files, one source file per platform.
namespace ReadPlatform {

// Opens the file read-only without standing in the way of the logger, which may append to
// it meanwhile, nor of a program that renames or removes it. False with the reason in the
// file's errorString() when it cannot be opened.
bool openShared(QFile &file, const QString &path);

// Whether a scan may read the file through mapped views. On Windows a mapped view keeps
// the file from getting shorter: the logger could not cut back an append that failed.
bool mayMap();

// Text that is not UTF-8, as the logger writes it where the system's encoding is an 8-bit
// code page: that code page on Windows; elsewhere Windows-1252, for files brought from a
// Windows PC. Every byte becomes a character.
QString fromCodePage(QByteArrayView bytes);

} // namespace ReadPlatform
