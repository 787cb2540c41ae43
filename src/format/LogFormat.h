// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

// The module's channels, Vin 0 to Vin 7: one reading field per channel in every data row.
inline constexpr int kChannelCount = 8;

// The texts of the log file format: the logger's writer and every reader of the files
// (the viewer, the publisher) take them from here, so they cannot drift apart.
namespace LogFormat {

constexpr char kLineEnd[] = "\r\n";
constexpr char kHeaderLine[] = "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7";
constexpr char kStartPrefix[] = "Start,";
constexpr char kStopPrefix[] = "Stop,";
// The range line: two empty fields under Date and Time, then the eight range texts.
constexpr char kRangePrefix[] = ",,";
// The range text of a channel that is not scanned; its reading field stays empty.
constexpr char kNotUsed[] = "Not Used";
// A data row begins "MM/DD/YYYY,HH:MM".
constexpr int kStampLength = 16;

} // namespace LogFormat
