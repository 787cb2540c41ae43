// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

#include <optional>

// Serial line settings, read from the classic "baud,parity,data bits,stop bits" text
// such as "9600,n,8,1". Each serial port turns them into its own system's terms.
struct LineSettings {
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    qint32 baudRate = 9600;
    Parity parity = Parity::None;
    int dataBits = 8; // 5 to 8
    StopBits stopBits = StopBits::One;

    static std::optional<LineSettings> fromText(const QString &text);
    // In the operator's words: "9600 baud, 8 data bits, no parity, 1 stop bit".
    QString description() const;
    bool operator==(const LineSettings &other) const;
};
