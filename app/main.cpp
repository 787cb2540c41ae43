// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "module/SystemPorts.h"
#include "platform/PlatformMapping.h"
#include "platform/SystemTimeSource.h"
#include "ui/Form8018.h"

#include <QApplication>

// Starts the GUI program: the serial devices and both log paths are taken from the process
// environment before the window is built, the window is given its port and time source on
// construction, and the event loop's result becomes the exit code.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tc8018"));
    QApplication::setDesktopFileName(QStringLiteral("tc8018"));

    const PlatformMapping mapping =
        PlatformMapping::fromEnvironment(QProcessEnvironment::systemEnvironment());
    Form8018 window(makeSystemSerialPort(mapping.devices()), std::make_unique<SystemTimeSource>(),
                    Logger::Paths{mapping.dataFile, mapping.backupFile});
    window.show();
    return app.exec();
}
