// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "module/SerialPort.h"

#include <QString>

#include <functional>

// What every serial port promises the logger, as checks that each port's suite runs on a
// port of its own kind with the simulated module at the other end: the system port on a
// pseudo-terminal, the Win32 port on a COM port, the simulated port in virtual time. Each
// check is called from a test function, which stops when QTest::currentTestFailed().
namespace SerialPortContract {

// Lets the module answer until `done` holds, for at most `ms` of the port's time (real
// or virtual); false when it never held.
using WaitFor = std::function<bool(const std::function<bool()> &done, int ms)>;

// The wait of the real ports, whose modules answer while the event loop runs.
bool waitInRealTime(const std::function<bool()> &done, int ms);

// A port not yet open, to a module that answers: commands and replies, once each and in
// order, open again while open, nothing sent while closed, the same port open again.
void talksToTheModule(SerialPort &port, const WaitFor &waitFor);

// An open that fails, on the event loop's thread without running it, says why (`failure`
// and `reason`, in a message that names the port and its device) and may be tried again.
void failsToOpen(SerialPort &port, const QString &device, const QString &reason,
                 SerialPort::OpenFailure failure);

// An open port whose line `hangUp` kills: the next read or write finds it dead, the loss is
// reported once with the port named, the port is released, and reopening it waits for
// nothing. `hangUp` returns why it could not, which skips the test; `whileDead` checks
// what the port's suite adds before the port is opened again.
void reportsAHangUpOnceAndReleasesThePort(SerialPort &port, const std::function<QString()> &hangUp,
                                          const WaitFor &waitFor,
                                          const std::function<void()> &whileDead = {});

} // namespace SerialPortContract
