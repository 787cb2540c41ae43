// tc8018-sim: the simulated module on a pseudo-terminal. Prints the device to open.
#include "sim/PtyModule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>

namespace {
QString g_link;
void removeLinkAndExit(int)
{
    if (!g_link.isEmpty())
        ::unlink(QFile::encodeName(g_link).constData());
    std::_Exit(0);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tc8018-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated 8018 input module at address 01 on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Make a symbolic link to the device at <path>."),
                                  QStringLiteral("path"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Answer nothing."));
    const QCommandLineOption late(QStringLiteral("late"),
                                  QStringLiteral("Answer <ms> milliseconds late."),
                                  QStringLiteral("ms"));
    const QCommandLineOption noise(QStringLiteral("noise"),
                                   QStringLiteral("Send <n> noise bytes before every reply."),
                                   QStringLiteral("n"));
    const QCommandLineOption shortReply(QStringLiteral("short"),
                                        QStringLiteral("Send readings cut short."));
    const QCommandLineOption overlong(QStringLiteral("overlong"),
                                      QStringLiteral("Send readings with extra digits."));
    const QCommandLineOption hangUp(QStringLiteral("hang-up-after"),
                                    QStringLiteral("Hang up after <n> readings."),
                                    QStringLiteral("n"));
    parser.addOptions({link, silent, late, noise, shortReply, overlong, hangUp});
    parser.process(app);

    SimulatorFaults faults;
    faults.silent = parser.isSet(silent);
    faults.replyDelay = std::chrono::milliseconds(parser.value(late).toInt());
    faults.noiseBytes = parser.value(noise).toInt();
    if (parser.isSet(shortReply))
        faults.replyLength = SimulatorFaults::ReplyLength::Short;
    else if (parser.isSet(overlong))
        faults.replyLength = SimulatorFaults::ReplyLength::Overlong;
    faults.hangUpAfter = parser.isSet(hangUp) ? parser.value(hangUp).toInt() : -1;

    PtyModule module(faults);
    QString error;
    if (!module.open(&error)) {
        std::fprintf(stderr, "tc8018-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (parser.isSet(link)) {
        g_link = parser.value(link);
        QFile::remove(g_link);
        if (!QFile::link(module.devicePath(), g_link)) {
            std::fprintf(stderr, "tc8018-sim: cannot make the link %s\n", qPrintable(g_link));
            return 1;
        }
    }
    std::signal(SIGTERM, removeLinkAndExit);
    std::signal(SIGINT, removeLinkAndExit);
    QObject::connect(&module, &PtyModule::hungUp, &app,
                     [] { std::fprintf(stderr, "tc8018-sim: hung up\n"); });

    std::printf("%s\n", qPrintable(module.devicePath()));
    std::fflush(stdout);
    return app.exec();
}
