// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

// The texts of the log file format that every writer and reader of the files agrees on.
// The logger's writer keeps its own copies of the line end and the header line.
namespace LogFormat {

constexpr char kLineEnd[] = "\r\n";
constexpr char kHeaderLine[] = "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7";
constexpr char kStartPrefix[] = "Start,";
constexpr char kStopPrefix[] = "Stop,";
// The range line: two empty fields under Date and Time, then the eight range texts.
constexpr char kRangePrefix[] = ",,";
constexpr char kNotUsed[] = "Not Used";
constexpr int kChannels = 8;
// A data row begins "MM/DD/YYYY,HH:MM".
constexpr int kStampLength = 16;

} // namespace LogFormat
