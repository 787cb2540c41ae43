// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The small text helpers that the readers of log files share. A line here has no line
// end: its LF and one CR before it are gone.
namespace LogLines {

// The operator's texts as the logger wrote them: UTF-8 where they are valid UTF-8 (the
// logger on Linux, and plain ASCII), else the Windows code page (the logger on Windows).
// No byte is dropped; the control characters U+0000 to U+001F and U+007F become U+FFFD.
QString decodeText(const char *text, qsizetype size);

// Whether the text holds a control of the writing direction (an override such as U+202E,
// an embedding, an isolate or a mark).
bool hasDirectionControls(const QString &text);
// The text as one isolated piece of a line (FSI ... PDI) where it holds direction controls,
// so that it cannot turn the rest of a title around; else unchanged.
QString isolated(const QString &text);
// The text for a terminal: direction controls written as "<U+202E>", which a terminal
// shows as they are instead of turning the line around.
QString escapedForTerminal(const QString &text);

// Why a file that holds no run is not a log file, from its first bytes (up to 1 MiB): a
// UTF-16 byte order mark, line ends of CR alone, or no start line; empty for an empty
// file, which a logger may not have written yet.
QString notALogReason(const QByteArray &head);
// The same for the file at `path`, from its first MiB; empty also when it cannot be read.
QString notALogFileReason(const QString &path);

// The eight range texts from a range line without its leading ",,". Range texts that
// the operator typed with commas in them leave more than eight fields; the split that
// lets the most channels stand on a text of the logger's range list wins, and an
// unknown text next to another takes the extra fields from the left. A short line is
// padded with empty texts. A line of more fields than any typed texts could make (another
// program's line that starts with two commas) gives eight empty texts.
QStringList recoverRanges(const QByteArray &afterPrefix);
constexpr int kMostRangeFields = LogFormat::kMostRangeFields;

// A row's stamp as "YYYY-MM-DDTHH:MM".
QString isoMinute(const QByteArray &stamp);

// Calls back for every LF-terminated line of the bytes, without its line end; returns the
// number of bytes those lines took (the rest is an unfinished line).
qsizetype forEachLine(const QByteArray &bytes,
                      const std::function<void(const char *line, qsizetype size)> &lineFound);

} // namespace LogLines
