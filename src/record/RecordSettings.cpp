// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "record/RecordSettings.h"

#include "core/SamplingRates.h"
#include "module/ModuleCommands.h"
#include "platform/PlatformMapping.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Reads the recorder's settings file into a RecordSettings: read() sets defaults, lets the file's
// lines replace them in order, and stops at the first bad line with a message and no result. Where
// files go depends on STATE_DIRECTORY in the environment passed in, not on the process's own.
// checkEnvironment() returns an environment that can be given to read(), so that settings checked
// by hand resolve as they would in the service, and describe() prints what came out.
const QStringList &knownKeys()
{
    // Built once, at the first call. The vin names follow kChannelCount, so a key that passes the
    // check carries a channel number below it.
    static const QStringList keys = [] {
        QStringList list{QStringLiteral("port"), QStringLiteral("rate"), QStringLiteral("test")};
        for (int c = 0; c < kChannelCount; ++c)
            list << QStringLiteral("vin%1").arg(c);
        list << QStringLiteral("data") << QStringLiteral("backup") << QStringLiteral("limits")
             << QStringLiteral("on-alarm");
        return list;
    }();
    return keys;
}

QString oneOf(const QStringList &texts)
{
    // The join supplies only the inner quotes, so the outer two are added here: A and B give "A",
    // "B".
    return QLatin1Char('"') + texts.join(QStringLiteral("\", \"")) + QLatin1Char('"');
}

// A relative path in the settings file is taken from the file's folder.
QString fromFolderOf(const SettingsFile &file, const QString &value)
{
    // An absolute path comes through unchanged but for the cleaning. From /etc/x/a.conf,
    // "../limits" gives /etc/limits.
    return QDir::cleanPath(QFileInfo(file.path()).dir().absoluteFilePath(value));
}

// The service's state folder under systemd, else empty: the first of a list, as systemd
// gives them.
QString stateFolder(const QProcessEnvironment &environment)
{
    const QString state = environment.value(QStringLiteral("STATE_DIRECTORY"));
    // With ":" as the separator, "/a:/b" gives "/a".
    return state.isEmpty() ? QString() : state.split(QDir::listSeparator()).first();
}

// Where a file goes when the settings leave it out: as a service into its state folder,
// else where the window puts it.
QString defaultFile(const QString &mapped, const QProcessEnvironment &environment)
{
    const QString state = stateFolder(environment);
    if (state.isEmpty())
        return mapped;
    // Only the file name of the mapped path is kept: /home/u/run.txt with the state folder
    // /var/lib/x gives /var/lib/x/run.txt.
    return QDir(state).filePath(QFileInfo(mapped).fileName());
}

// A log file named by a relative path: under systemd in the service's state folder, the
// one folder its sandbox lets it write; else from the settings file's folder.
QString logFileAt(const SettingsFile &file, const QString &value,
                  const QProcessEnvironment &environment)
{
    const QString state = stateFolder(environment);
    // An absolute path takes this branch too, even in a service, and keeps its place.
    if (state.isEmpty() || !QDir::isRelativePath(value))
        return fromFolderOf(file, value);
    return QDir::cleanPath(QDir(state).absoluteFilePath(value));
}

// A port named by a path that is not absolute: taken from wherever the recorder was
// started, it names no device ("Com3" for a third port that does not exist here).
bool relativeDevicePath(const QString &value)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(value);
    return false; // COM7 names a device here
#else
    // "ttyUSB0" is relative and so refused by read(); "/dev/ttyUSB0" is not.
    return QDir::isRelativePath(value);
#endif
}

} // namespace

std::optional<RecordSettings> RecordSettings::read(const QString &path,
                                                   const PlatformMapping &mapping,
                                                   const QProcessEnvironment &environment,
                                                   QString *error)
{
    SettingsFile file;
    // Unknown keys are refused before anything is read, so the chain of keys below has no branch
    // for them.
    if (!file.read(path, error) || !file.onlyKnownKeys(knownKeys(), error))
        return std::nullopt;

    // These values stand for each line the file leaves out: the first rate of the list, all inputs
    // unused and port Com1.
    RecordSettings settings;
    settings.rate = SamplingRates::rateTexts().first();
    settings.testName = QStringLiteral("test");
    settings.ranges.fill(QString::fromLatin1(LogFormat::kNotUsed));
    settings.portChosen = QStringLiteral("Com1");
    settings.dataFile = defaultFile(mapping.dataFile, environment);
    settings.backupFile = defaultFile(mapping.backupFile, environment);

    for (const SettingsFile::Setting &setting : file.settings()) {
        const QString &key = setting.key;
        const QString &value = setting.value;
        if (key == QLatin1String("port")) {
            if (value.isEmpty()) {
                *error = file.errorAt(setting, QStringLiteral("no port; give Com1, Com2 or the "
                                                              "path of the serial device"));
                return std::nullopt;
            }
            // The names are matched with their case, so where device paths must be absolute "com1"
            // is refused as a relative path.
            if (value != QLatin1String("Com1") && value != QLatin1String("Com2")
                && relativeDevicePath(value)) {
                *error = file.errorAt(setting,
                                      QStringLiteral("\"%1\" is neither Com1 nor Com2, nor the "
                                                     "path of a device; give Com1, Com2 or the "
                                                     "device's whole path, such as "
                                                     "/dev/ttyUSB0 or /dev/serial/by-id/...")
                                          .arg(value));
                return std::nullopt;
            }
            settings.portChosen = value;
            if (value == QLatin1String("Com1") || value == QLatin1String("Com2")) {
                // The last character is the number: "Com2" gives 2. The empty device marks a port
                // chosen by number, for which portText() shows portChosen.
                settings.portNumber = value.back().digitValue();
                settings.device.clear();
            } else {
                settings.device = value;
            }
        } else if (key == QLatin1String("rate")) {
            // The delay is looked up only to see that the rate exists; the text itself is kept.
            if (!SamplingRates::delayFor(value)) {
                *error = file.errorAt(setting, QStringLiteral("\"%1\" is not a sampling rate; "
                                                              "give one of %2")
                                                   .arg(value, oneOf(SamplingRates::rateTexts())));
                return std::nullopt;
            }
            settings.rate = value;
        } else if (key == QLatin1String("test")) {
            settings.testName = value;
        } else if (key.startsWith(QLatin1String("vin"))) {
            if (!ModuleCommands::typeCodeFor(value)) {
                *error = file.errorAt(setting,
                                      QStringLiteral("\"%1\" is not an input range; give one of %2")
                                          .arg(value, oneOf(ModuleCommands::selectionTexts())));
                return std::nullopt;
            }
            // "vin3" gives index 3. toInt() would turn a bad number into 0, but the key check
            // above lets only the listed names get here.
            settings.ranges[size_t(key.mid(3).toInt())] = value;
        } else if (key == QLatin1String("data") || key == QLatin1String("backup")) {
            // An empty path would resolve to the folder itself, so it is refused rather than taken
            // as a wish for the default.
            if (value.isEmpty()) {
                *error = file.errorAt(setting, QStringLiteral("no file; give the file's path, "
                                                              "or leave the line out"));
                return std::nullopt;
            }
            (key == QLatin1String("data") ? settings.dataFile : settings.backupFile) =
                logFileAt(file, value, environment);
        } else if (key == QLatin1String("limits")) {
            // Taken from the settings file's folder even in a service, unlike data and backup:
            // this file is read, not written.
            settings.limitsFile = fromFolderOf(file, value);
            QString why;
            // The loader's reason goes into the message for this line of the settings file, so the
            // user sees which setting led to it.
            settings.limits = AlarmSettings::loadFile(settings.limitsFile, &why);
            if (!settings.limits) {
                *error = file.errorAt(setting, why);
                return std::nullopt;
            }
        } else if (key == QLatin1String("on-alarm")) {
            // Splits at spaces and keeps double-quoted words together, without a shell: horn "two
            // tones" gives the program horn and one argument.
            QStringList words = QProcess::splitCommand(value);
            if (words.isEmpty()) {
                *error = file.errorAt(setting, QStringLiteral("no command; give the program to "
                                                              "run and its arguments"));
                return std::nullopt;
            }
            // takeFirst() also removes the program, so what remains is just its arguments.
            settings.hookProgram = words.takeFirst();
            settings.hookArguments = words;
        }
    }
    // Checked after the loop because the limits line may come after on-alarm. A program is set
    // only by an on-alarm line, so find() has one to return here.
    if (!settings.hookProgram.isEmpty() && !settings.limits) {
        *error = file.errorAt(*file.find(QStringLiteral("on-alarm")),
                              QStringLiteral("an alarm command needs limits to judge the rows "
                                             "by; add a limits = FILE line"));
        return std::nullopt;
    }
    return settings;
}

QProcessEnvironment RecordSettings::checkEnvironment(const QString &settingsPath,
                                                    const QProcessEnvironment &environment,
                                                    QString *said)
{
    const QString state = environment.value(QStringLiteral("STATE_DIRECTORY"));
    // A state folder that is already set is kept, and the environment goes back unchanged.
    if (!state.isEmpty()) {
        *said = QStringLiteral("files left out of the settings go into STATE_DIRECTORY (%1)")
                    .arg(state.split(QLatin1Char(':')).first());
        return environment;
    }
    const QFileInfo settings(settingsPath);
    const QString serviceFolder = QStringLiteral("/etc/tc8018/record");
    // Both the folder and the suffix must match before a service is assumed; a file elsewhere, or
    // with another suffix, is treated as one used by hand.
    if (QDir::cleanPath(settings.absolutePath()) != serviceFolder
        || settings.suffix() != QLatin1String("conf")) {
        *said = QStringLiteral("files left out of the settings are the window's, as when run "
                               "by hand; under systemd (STATE_DIRECTORY) they go into the "
                               "service's state folder");
        return environment;
    }
    // Only the last suffix is cut: /etc/tc8018/record/lab.conf gives "lab" and the folder
    // /var/lib/tc8018-record/lab, while lab.one.conf gives "lab.one".
    const QString name = settings.completeBaseName();
    // The variable goes into a copy, so the caller's environment stays as it was.
    QProcessEnvironment service = environment;
    const QString folder = QStringLiteral("/var/lib/tc8018-record/") + name;
    service.insert(QStringLiteral("STATE_DIRECTORY"), folder);
    *said = QStringLiteral("files left out of the settings go into %1, the state folder of "
                           "tc8018-record@%2 (assumed from where the settings are: "
                           "STATE_DIRECTORY is not set)")
                .arg(folder, name);
    return service;
}

QString RecordSettings::portText() const
{
    return device.isEmpty() ? portChosen : device;
}

QString RecordSettings::describe() const
{
    // One arg() call fills in all three texts, so a test name holding "%1" is printed as it
    // stands; chained calls would replace it.
    QString text = QStringLiteral("port: %1\nrate: %2\ntest: %3\n").arg(portText(), rate, testName);
    for (int c = 0; c < kChannelCount; ++c)
        text += QStringLiteral("vin%1: %2\n").arg(c).arg(ranges[size_t(c)]);
    text += QStringLiteral("data: %1\nbackup: %2\n")
                .arg(QDir::toNativeSeparators(dataFile), QDir::toNativeSeparators(backupFile));
    // limits has a line even when there is none, while on-alarm appears only with a program.
    text += QStringLiteral("limits: %1\n")
                .arg(limitsFile.isEmpty() ? QStringLiteral("none")
                                          : QDir::toNativeSeparators(limitsFile));
    // Each argument is quoted on its own, which shows how the command line was split.
    if (!hookProgram.isEmpty()) {
        text += QStringLiteral("on-alarm: program %1").arg(hookProgram);
        for (const QString &argument : hookArguments)
            text += QStringLiteral(", argument \"%1\"").arg(argument);
        text += QLatin1Char('\n');
    }
    return text;
}
