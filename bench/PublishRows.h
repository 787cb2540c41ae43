// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What the publisher's two benchmarks share: their rows, their numbers and their waits.
namespace PublishRows {

constexpr qint64 kWeekRows = 60480;

// Rows at "10 second" on three channels, a minute for every sixth, from row `first` on.
QByteArray rows(qint64 first, qint64 count);
QString fmt(double value, int decimals = 2);
// Runs the event loop until `done` holds or `limitMs` passes; false on the limit.
bool waitFor(const std::function<bool()> &done, int limitMs);

} // namespace PublishRows
