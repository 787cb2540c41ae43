// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// Opens a device as the logger's Com1 and prints what the operator would be told.
#include "module/SystemSerialPort.h"
#include "notice/NoticeText.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: open_probe DEVICE\n");
        return 2;
    }
    SystemSerialPort port({{1, QString::fromLocal8Bit(argv[1])}});
    const SerialPort::OpenResult result = port.open();
    std::printf("%s\n", result.ok() ? "opened"
                                   : qPrintable(NoticeText::worded(result.message,
                                                                   NoticeText::FrontEnd::Window)));
    return result.ok() ? 0 : 1;
}
