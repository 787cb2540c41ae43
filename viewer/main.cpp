// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-view: shows, exports and follows the runs of a tc8018 log file.
#include "CommandLine.h"
#include "ConsolePlatform.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace {

QtMessageHandler g_qtHandler = nullptr;

// While the window's application starts: a display that is named but cannot be reached is
// told in the viewer's words, once, with an exit code instead of Qt's abort.
void startupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool platform = context.category && qstrncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg) {
        const QByteArray message =
            "tc8018-view: " + CommandLine::noDisplayMessage().toUtf8() + '\n';
        std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
        std::_Exit(1);
    }
    if (!platform && g_qtHandler)
        g_qtHandler(type, context, text);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("tc8018-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TC8018_VERSION));
    std::unique_ptr<QCoreApplication> app;
    const bool window = CommandLine::wantsWindow(argc, argv);
    const bool displayMissing = window && CommandLine::displayMissing(argc, argv);
    if (window && !displayMissing) {
        releaseOwnConsole();
        g_qtHandler = qInstallMessageHandler(startupMessage);
        app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(g_qtHandler);
        QGuiApplication::setDesktopFileName(QStringLiteral("tc8018-view"));
    } else if (CommandLine::drawsNothing(argc, argv)) {
        // Lists, CSV and alarms draw nothing: no platform, and none of its messages.
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // Scripts and cron jobs have no display: images are made without one.
        // Windows' own platform needs none, and brings the system's fonts.
#ifndef Q_OS_WIN
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    CommandLine commandLine;
    return commandLine.run(displayMissing);
}
