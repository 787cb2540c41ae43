// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

// What the notices of every layer share: their levels, their phrases, and the marks for
// what the operator does next, which each front end words as its own.
namespace NoticeText {

// How grave a notice is: a failure, something to look at, or news that all is well again.
enum class Level { Error, Warning, Notice };

// How long something lasted: "42 s", "3 min 5 s", "2 h 10 min".
QString duration(qint64 ms);
// "1 row was logged", "12 rows were logged".
QString rowsLogged(int rows);

// The front end that shows a notice: the window, or the recorder's journal.
enum class FrontEnd { Window, Service };
// What the operator does next, as a mark in the notice's text that worded() replaces by
// the front end's own words ("press Start again" in the window).
// The run goes on or is tried again by itself in the service: "press Start again".
QString startAgain();
QString letUserOpenPort();
// A Start refused, which nothing tries again: "press Start again" in the window too.
QString startAgainByHand();
// A Start refused because another logger's run holds the files.
QString stopTheOtherLoggerFirst();
// The text with its marks in the words of the front end.
QString worded(const QString &text, FrontEnd frontEnd);

} // namespace NoticeText
