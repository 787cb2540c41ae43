// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "module/MappedSerialPort.h"

#include <QMap>
#include <QString>

#include <memory>

// This system's serial port for the mapped device paths (port number to device): on
// QSerialPort, or on Win32 calls on Windows. The build picks the source.
std::unique_ptr<MappedSerialPort> makeSystemSerialPort(QMap<int, QString> devices);
