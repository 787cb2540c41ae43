// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// Opens a device as the logger's Com1, sends one read command, and prints what comes back
// within ten seconds and anything the port reports meanwhile: for tests that make the
// system calls of the port's reads fail from outside.
#include "module/SystemSerialPort.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_probe DEVICE COMMAND\n");
        return 2;
    }
    SystemSerialPort port({{1, QString::fromLocal8Bit(argv[1])}});
    QObject::connect(&port, &SerialPort::failed, &app, [](const QString &message) {
        std::printf("failed: %s\n", qPrintable(message));
    });
    const SerialPort::OpenResult opened = port.open();
    if (!opened.ok()) {
        std::printf("%s\n", qPrintable(opened.message));
        return 1;
    }
    port.send(QByteArray(argv[2]) + '\r');

    QByteArray reply;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        reply += port.receive();
        if (reply.endsWith('\r') || !port.isOpen())
            app.quit();
    });
    poll.start(20);
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("reply: %s\n", reply.trimmed().constData());
    return 0;
}
