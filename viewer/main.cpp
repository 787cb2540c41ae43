// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// tc8018-view: shows, exports and follows the runs of a tc8018 log file.
#include "CommandLine.h"
#include "ConsolePlatform.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif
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

#ifndef Q_OS_WIN
QByteArray g_runtimeDir;

// Without a session (cron, su) there is no XDG_RUNTIME_DIR, and Qt warns about it on every
// start: the modes that open no window get a private one, removed at the end.
void makePrivateRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    QByteArray folder = qgetenv("TMPDIR");
    if (folder.isEmpty())
        folder = "/tmp";
    folder += "/tc8018-view-XXXXXX";
    if (!mkdtemp(folder.data()))
        return; // Qt makes do, with its warning
    g_runtimeDir = folder;
    qputenv("XDG_RUNTIME_DIR", g_runtimeDir);
    std::atexit([] { rmdir(g_runtimeDir.constData()); });
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    // Messages and the usage line name the program, not the path it was started from.
    static char programName[] = "tc8018-view";
    if (argc > 0)
        argv[0] = programName;
    QCoreApplication::setApplicationName(QStringLiteral("tc8018-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TC8018_VERSION));
    std::unique_ptr<QCoreApplication> app;
    const bool window = CommandLine::wantsWindow(argc, argv);
    const bool displayMissing = window && CommandLine::displayMissing(argc, argv);
#ifndef Q_OS_WIN
    if (!window)
        makePrivateRuntimeDir();
#endif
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
