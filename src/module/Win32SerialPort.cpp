// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/Win32SerialPort.h"

#include "notice/NoticeText.h"
#include "platform/WindowsErrorText.h"

#include <qt_windows.h>

namespace {

// Drives a Windows COM port through blocking Win32 calls, with the handle as the one record of
// whether the port is open. open() creates the handle and has configure() set the line and the
// timeouts, and a failure in either step comes back as a worded result with the port closed.
// send() and receive() do nothing while the handle is null. A transfer that fails goes through
// fail(), which closes the port and then emits failed(), so transfers resume only after another
// open().
BYTE toDcb(LineSettings::Parity parity)
{
    switch (parity) {
    case LineSettings::Parity::Even:
        return EVENPARITY;
    case LineSettings::Parity::Odd:
        return ODDPARITY;
    case LineSettings::Parity::Mark:
        return MARKPARITY;
    case LineSettings::Parity::Space:
        return SPACEPARITY;
    case LineSettings::Parity::None:
        break;
    }
    return NOPARITY;
}

BYTE toDcb(LineSettings::StopBits stopBits)
{
    switch (stopBits) {
    case LineSettings::StopBits::OneAndHalf:
        return ONE5STOPBITS;
    case LineSettings::StopBits::Two:
        return TWOSTOPBITS;
    case LineSettings::StopBits::One:
        break;
    }
    return ONESTOPBIT;
}

// "COM1" as the device namespace name that also reaches COM10 and above.
QString deviceName(const QString &device)
{
    // A name that already has the prefix is kept as given, so the prefix is not added twice:
    // "COM10" becomes "\\.\COM10", and so does "\\.\COM10".
    return device.startsWith(QLatin1String("\\\\.\\")) ? device
                                                       : QStringLiteral("\\\\.\\") + device;
}

} // namespace

Win32SerialPort::Win32SerialPort(QMap<int, QString> devices, QObject *parent)
    : MappedSerialPort(std::move(devices), parent)
{}

Win32SerialPort::~Win32SerialPort()
{
    close();
}

SerialPort::OpenResult Win32SerialPort::open()
{
    // An open port is left alone: a second call makes no new handle and does not apply settings
    // changed since the first.
    if (m_handle)
        return {};
    const QString device = devicePath();
    if (device.isEmpty())
        return noDeviceSet();

    // Share mode 0 asks for the port exclusively. Without FILE_FLAG_OVERLAPPED the reads and
    // writes on this handle are synchronous, which the null OVERLAPPED pointers in send() and
    // receive() rely on.
    const HANDLE handle =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(deviceName(device).utf16()),
                      GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null. It is caught before the
    // member is set, because isOpen() would take that value for an open port.
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return cannotOpen(OpenFailure::Absent,
                              (QStringLiteral("the port does not exist. Check that the serial "
                                              "adapter is plugged in and that %1 is the port the "
                                              "module is on (the Device Manager lists the "
                                              "ports), then ")
                               + NoticeText::startAgain() + QStringLiteral("."))
                                  .arg(portLabel()));
        case ERROR_SHARING_VIOLATION:
            return cannotOpen(OpenFailure::Busy,
                              (QStringLiteral("another program is using the port. Close that "
                                              "program, then ")
                               + NoticeText::startAgain() + QStringLiteral(".")));
        case ERROR_ACCESS_DENIED:
            // Windows gives a port that another program holds open this answer too, and
            // that is by far its most common cause.
            return cannotOpen(OpenFailure::Busy,
                              (QStringLiteral("access denied: another program is using the port, "
                                              "or this user may not open it. Close any other "
                                              "program that uses %1, then ")
                               + NoticeText::startAgain() + QStringLiteral("."))
                                  .arg(portLabel()));
        default:
            return cannotOpen(OpenFailure::Other,
                              (QStringLiteral("%1. Check the port and its cable, then ")
                               + NoticeText::startAgain() + QStringLiteral("."))
                                  .arg(windowsErrorText(error)));
        }
    }

    // Stored before configure(), which works on the member, and so that close() can release the
    // handle if the settings are refused.
    m_handle = handle;
    QString reason;
    if (!configure(&reason)) {
        close();
        return cannotSetLine(reason);
    }
    return {};
}

bool Win32SerialPort::configure(QString *reason)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The driver's present state is read first, so the fields not assigned below, such as the XON
    // and XOFF characters, keep valid values when the whole block is written back.
    bool ok = ::GetCommState(m_handle, &dcb);
    if (ok) {
        dcb.BaudRate = DWORD(m_settings.baudRate);
        dcb.ByteSize = BYTE(m_settings.dataBits);
        dcb.Parity = toDcb(m_settings.parity);
        dcb.StopBits = toDcb(m_settings.stopBits);
        dcb.fBinary = TRUE;
        // Parity is checked on receipt only when the line carries a parity bit.
        dcb.fParity = m_settings.parity != LineSettings::Parity::None;
        // With every form of flow control off, output does not wait for CTS, DSR or an XON from
        // the other end. DTR and RTS are simply held on while the port is open.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        // If this were on, a line error would stop all further reads and writes until
        // ClearCommError was called, and nothing in this class calls it.
        dcb.fAbortOnError = FALSE;
        ok = ::SetCommState(m_handle, &dcb);
    }
    if (ok) {
        // A read returns at once with what has arrived. A write may take as long as the
        // command needs on the line, and a second more before it counts as failed.
        COMMTIMEOUTS timeouts{};
        // MAXDWORD here, together with the two read totals left at 0 by the initializer, is the
        // combination that makes ReadFile return at once even when nothing has arrived. A nonzero
        // read total would make receive() wait.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        // Both values are in milliseconds, the first for each byte: a write of 100 bytes gets 2 *
        // 100 + 1000 = 1200 ms.
        timeouts.WriteTotalTimeoutMultiplier = 2;
        timeouts.WriteTotalTimeoutConstant = 1000;
        ok = ::SetCommTimeouts(m_handle, &timeouts);
    }
    // Drops bytes left in the queues from before, so that the first receive() does not return
    // them. Its result does not affect the outcome.
    if (ok)
        ::PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // Once a step fails the later ones are skipped, so the last error still belongs to the call
    // that failed.
    if (!ok)
        *reason = windowsErrorText(::GetLastError());
    return ok;
}

void Win32SerialPort::close()
{
    // Lets the destructor, fail() and a caller close in any order without releasing a handle
    // twice.
    if (!m_handle)
        return;
    ::CloseHandle(m_handle);
    m_handle = nullptr;
}

bool Win32SerialPort::isOpen() const
{
    return m_handle != nullptr;
}

void Win32SerialPort::send(const QByteArray &bytes)
{
    if (!m_handle || bytes.isEmpty())
        return;
    DWORD written = 0;
    // A write that times out still returns success, but with a smaller count. That case has no
    // system error of its own, so ERROR_TIMEOUT stands in for it.
    if (!::WriteFile(m_handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr))
        fail(::GetLastError());
    else if (written != DWORD(bytes.size()))
        fail(ERROR_TIMEOUT);
}

QByteArray Win32SerialPort::receive()
{
    QByteArray received;
    char buffer[4096];
    // Reads until a block comes back short. With 5000 bytes waiting the reads give 4096 and 904;
    // with exactly 4096 a second read gives 0 and ends the loop.
    while (m_handle) {
        DWORD read = 0;
        if (!::ReadFile(m_handle, buffer, sizeof buffer, &read, nullptr)) {
            // Bytes gathered by earlier rounds are still returned, after the port has been closed.
            fail(::GetLastError());
            break;
        }
        received.append(buffer, int(read));
        if (read < sizeof buffer)
            break;
    }
    return received;
}

void Win32SerialPort::fail(unsigned long error)
{
    // Released at once, so the next open() can find the port again.
    close();
    // Emitted last, so a slot called directly already finds isOpen() false and may call open()
    // itself.
    emit failed(lostConnection(windowsErrorText(error)));
}
