// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/SystemPorts.h"

#include "module/Win32SerialPort.h"

std::unique_ptr<MappedSerialPort> makeSystemSerialPort(QMap<int, QString> devices)
{
    return std::make_unique<Win32SerialPort>(std::move(devices));
}
