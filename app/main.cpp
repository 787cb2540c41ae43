#include "module/SystemSerialPort.h"
#include "platform/PlatformMapping.h"
#include "platform/SystemTimeSource.h"
#include "ui/Form8018.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tc8018"));
    QApplication::setDesktopFileName(QStringLiteral("tc8018"));

    const PlatformMapping mapping =
        PlatformMapping::fromEnvironment(QProcessEnvironment::systemEnvironment());
    Form8018 window(std::make_unique<SystemSerialPort>(mapping.devices()),
                    std::make_unique<SystemTimeSource>(),
                    Logger::Paths{mapping.dataFile, mapping.backupFile});
    window.show();
    return app.exec();
}
