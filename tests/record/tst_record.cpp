// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// The recorder program against the simulated module on a pseudo-terminal, with real
// files, real timers and a notify socket of the test's own.

#include "LogFolder.h"
#include "alarm/AlarmSettings.h"
#include "log/LogFiles.h"
#include "log/LogFilesLock.h"
#include "module/SystemSerialPort.h"
#include "platform/SystemTimeSource.h"
#include "record/AlarmHook.h"
#include "record/Recorder.h"
#include "record/RecorderAlarms.h"
#include "record/RecordSettings.h"
#include "sim/PtyModule.h"
#include "ui/Form8018.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// A scan of the eight channels takes about 8.5 s; the fastest rate adds 1.5 s.
constexpr int kRowWaitMs = 30000;

// A file that cannot be opened reads as empty, the same as one with nothing in it. The waits below
// rely on this: they poll a file that may not exist yet, and take an empty /proc entry as a
// process that is gone.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows are told from the other lines by their first character: a row begins with the digits of its
// month, while the lines of a start block begin with "Start", "Date" or a comma, and the last line
// of a run with "Stop". A last line still without its line end counts too, if it begins with a
// digit.
int rowsIn(const QByteArray &text)
{
    int rows = 0;
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty() && line.at(0) >= '0' && line.at(0) <= '9')
            ++rows;
    return rows;
}

// The lines with each row's date and time put aside: the two loggers' clocks differ.
QList<QByteArray> timeless(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // A row such as "12/18/2026,09:01,+0025.1" has a slash at index 2 and the comma after the date
    // at index 10, so its first 16 characters are the date and time. The text put in their place
    // is as long, and the readings after it stay as they were.
    for (QByteArray &line : lines)
        if (line.size() > 16 && line.at(2) == '/' && line.at(10) == ',')
            line.replace(0, 16, "MM/DD/YYYY,HH:MM");
    return lines;
}

// The recorder program, its standard error kept as it comes.
class RecorderProcess {
public:
    explicit RecorderProcess(const QString &settingsPath, const QProcessEnvironment &extra = {})
        : RecorderProcess(QStringLiteral(TC8018_RECORD), {QStringLiteral("--settings"), settingsPath},
                          extra)
    {}
    // The recorder started by another program, as `program` runs it.
    RecorderProcess(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &extra)
    {
        // The child gets the test's own environment without the two variables a service manager
        // would have set, so that a test run inside a service does not notify that service or
        // write to its state folder. What the test passes goes in last and so may set either
        // variable again.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("NOTIFY_SOCKET"));
        environment.remove(QStringLiteral("STATE_DIRECTORY"));
        environment.insert(extra);
        process.setProcessEnvironment(environment);
        // Connected before the start, so that nothing is missed. The text arrives through the
        // event loop, which means that `messages` grows while a test waits with qWaitFor and
        // stands still in between.
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [this] { messages += process.readAllStandardError(); });
        process.start(program, arguments);
    }
    // A failed QVERIFY returns from the test in the middle of a run. The recorder is then still
    // alive, and is killed here so that it does not go on writing to a folder that is about to be
    // removed.
    ~RecorderProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Looks through everything told since the start, not just what is new. A text that was told
    // once is found for the rest of the run, so a test that cares about repeats counts the text in
    // `messages` instead.
    bool told(const QByteArray &text) const { return messages.contains(text); }
    bool waitToTell(const QByteArray &text, int ms = kRowWaitMs)
    {
        return QTest::qWaitFor([&] { return told(text); }, ms);
    }
    // Only while it runs: a process number of 0 would signal the test's own group.
    void signal(int number)
    {
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(pid_t(pid), number);
    }
    // The exit status once it ended, or -1.
    int waitForExit(int ms = 15000)
    {
        // Both a recorder still running after the wait and one ended by a signal give -1, which no
        // real exit status can be mistaken for. A test that kills the recorder on purpose
        // therefore expects -1.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms))
            return -1;
        // The last words before the end may still be in the pipe when the state changes. They are
        // taken here, so that a test can compare whole messages and count their lines right after
        // this call.
        messages += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    QByteArray messages;
};

// The simulated module's program on a pseudo-terminal of its own, named by a link.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const QString &linkPath)
        : link(linkPath)
    {
        // Both output streams go into one, so that output() shows in a failure message whatever
        // the simulator said, on either stream.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TC8018_SIM), {QStringLiteral("--link"), link});
    }
    // The simulator is first asked to end, and is killed if it has not done so within 5 s.
    ~SimulatorProcess()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    // Starting the process does not wait for its terminal. A logger started before the link exists
    // would find no port and log empty readings, so a test waits here before it starts one.
    bool waitForLink()
    {
        return QTest::qWaitFor([&] { return QFile::exists(link); }, 10000);
    }
    QByteArray output() { return process.readAll(); }

    const QString link;
    QProcess process;
};

// A unix datagram socket that the recorder is told to notify, as the service manager's.
class NotifySocket {
public:
    NotifySocket(const QString &path)
        : m_path(path.toLocal8Bit())
    {
        // Non-blocking, because the reader below takes datagrams until recv() has none left. On a
        // blocking socket that last call would hold up the event loop, and with it the whole test.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        // A constructor cannot return a failure, so it is kept for isBound(), which a test checks
        // before it starts the recorder. Without a bound socket there is no notifier and
        // `received` stays empty.
        m_bound =
            m_fd >= 0
            && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (!m_bound)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        // One wake-up may stand for several datagrams, so all that are waiting are read. Each
        // recv() gives one whole datagram, kept as one message. The time beside it is when the
        // test read it, which may be later than when it was sent but not earlier.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            char buffer[512];
            ssize_t got;
            while ((got = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
                received.append({QByteArray(buffer, int(got)), std::chrono::steady_clock::now()});
        });
    }
    ~NotifySocket()
    {
        // The notifier goes before the descriptor it watches is closed. The other way round it
        // would go on watching a number that is closed, or that the next opened file has been
        // given.
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isBound() const { return m_bound; }
    // A message counts when the whole datagram equals `state`. A longer one that merely contains
    // the text, such as two assignments in one datagram, does not.
    int count(const QByteArray &state) const
    {
        int n = 0;
        for (const auto &message : received)
            n += message.first == state ? 1 : 0;
        return n;
    }

    // In the order of arrival, which the tests use to tell what the recorder sent first.
    QList<std::pair<QByteArray, std::chrono::steady_clock::time_point>> received;

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_bound = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// One set of choices for both loggers: settingsText() writes it as a settings file and
// Window::choose() enters it in the window, so that their files can be compared. The comma in the
// test's name shows that it goes into the Start line as it is. `ranges` is indexed by channel and
// needs kChannelCount entries.
struct Choices {
    QString test = QStringLiteral("oven 3, north");
    QString rate = QStringLiteral("10 second");
    QStringList ranges{QStringLiteral("Type K"),   QStringLiteral("+/- 1V"),
                       QStringLiteral("Not Used"), QStringLiteral("Type J"),
                       QStringLiteral("Not Used"), QStringLiteral("Not Used"),
                       QStringLiteral("+/- 20mA"), QStringLiteral("Not Used")};
};

QByteArray settingsText(const QString &port, const LogFolder &folder, const Choices &choices = {})
{
    QByteArray text = "# written by the test\nport = " + port.toUtf8() + "\nrate = "
                      + choices.rate.toUtf8() + "\ntest = " + choices.test.toUtf8() + "\n";
    // A channel that is not used gets no line, so the recorder has to take it as "Not Used" by
    // itself. With the default choices this writes vin0, vin1, vin3 and vin6 and leaves out the
    // other four.
    for (int c = 0; c < kChannelCount; ++c)
        if (choices.ranges[c] != QLatin1String("Not Used"))
            text += QStringLiteral("vin%1 = %2\n").arg(c).arg(choices.ranges[c]).toUtf8();
    text += "data = " + folder.dataPath().toUtf8() + "\nbackup = " + folder.backupPath().toUtf8()
            + "\n";
    return text;
}

// Returns the path so that a call can stand where the path is needed, and an empty string when the
// file cannot be opened or takes less than the whole text. An existing file is replaced.
QString writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

// The simulated module on its pseudo-terminal, and a folder for the files and settings.
struct Bench {
    // The outcome is kept in `opened` for the test to check first. `error` is what the module's
    // open() reported; when it is the folder that failed, the message may be empty.
    Bench() { opened = module.open(&error) && folder.isValid(); }
    // `extra` is put after the lines made from the choices, as whole lines with their own line
    // ends. Each call writes the same r.conf anew, so a second call replaces the settings of the
    // first.
    QString settings(const QByteArray &extra = {}, const Choices &choices = {}) const
    {
        return writeFile(folder.filePath("r.conf"),
                         settingsText(module.devicePath(), folder, choices) + extra);
    }

    PtyModule module;
    LogFolder folder;
    QString error;
    bool opened = false;
};

// The window on the offscreen platform, its choices made as an operator makes them.
class Window {
public:
    // The form asks for its port by number, so the simulated device is given to it as port 1. It
    // takes ownership of the port and the time source, both of the real kinds, so rows come at
    // real intervals.
    Window(const QString &device, const Logger::Paths &paths)
        : form(std::make_unique<SystemSerialPort>(QMap<int, QString>{{1, device}}),
               std::make_unique<SystemTimeSource>(), paths)
    {}
    // The widgets are found by their object names, so renaming one in the form breaks this at run
    // time and not in the build. setCurrentText() on a box that cannot be edited picks the entry
    // with exactly this text and changes nothing when there is none, so the choices must be
    // spelled as in the lists.
    void choose(const Choices &choices)
    {
        form.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(choices.test);
        for (int c = 0; c < kChannelCount; ++c)
            form.findChild<QComboBox *>(QStringLiteral("Combo1(%1)").arg(c))
                ->setCurrentText(choices.ranges[c]);
        form.findChild<QComboBox *>(QStringLiteral("Combo2"))->setCurrentText(choices.rate);
        form.findChild<QRadioButton *>(QStringLiteral("Option12"))->click();
    }
    // One button does both: the first press starts a run and the next one stops it.
    void pressStartStop() { form.findChild<QPushButton *>(QStringLiteral("Command1"))->click(); }
    // Without a message box there are no problems to tell, and the text is empty. A test can
    // therefore call this whether or not the form has made the box.
    QString problems() const
    {
        const auto *box = form.findChild<QMessageBox *>(QStringLiteral("problemBox"));
        return box ? box->text() : QString();
    }

    Form8018 form;
};

} // namespace

// The tests share no members: each makes its own folder, module and processes, and the helpers'
// destructors end the processes even when a check returns early. Most run the recorder program as
// a child and judge it by its files, messages and exit status; the tests of rows, rates, the alarm
// hook and the check's environment call the classes directly.
class TestRecord : public QObject {
    Q_OBJECT

private slots:
    void logsAsTheWindowDoes();
    void restartsAfterAKill();
    void waitsForALatePort();
    void tellsASilentModule();
    void sharesTheLockWithTheWindow();
    void takesOverALockFromAnEarlierBoot_data();
    void takesOverALockFromAnEarlierBoot();
    void triesAStartAgain();
    void keepsLinesAtAFileSizeLimit();
    void refusesBadSettings_data();
    void refusesBadSettings();
    void checksSettings();
    void checkRefusesWhatTheRunRefuses_data();
    void checkRefusesWhatTheRunRefuses();
    void checksTheFilesTheServiceUses_data();
    void checksTheFilesTheServiceUses();
    void readsItsCommandLine_data();
    void readsItsCommandLine();
    void judgesRows_data();
    void judgesRows();
    void judgesRatesAtTheRowsInstants_data();
    void judgesRatesAtTheRowsInstants();
    void tellsAFailingCommandOnce_data();
    void tellsAFailingCommandOnce();
    void runsTheAlarmCommand();
    void notifiesTheServiceManager();
};

void TestRecord::logsAsTheWindowDoes()
{
    // Two folders, because each logger holds its log files for itself while it runs. With one
    // folder the second logger would be refused.
    LogFolder windowFolder, recorderFolder;
    QVERIFY(windowFolder.isValid() && recorderFolder.isValid());
    // Each logger's module in a process of its own, so that neither answers late for the
    // other or for the window, which shares this test's event loop.
    SimulatorProcess windowModule(windowFolder.filePath("com1"));
    SimulatorProcess recorderModule(recorderFolder.filePath("com1"));
    QVERIFY2(windowModule.waitForLink() && recorderModule.waitForLink(),
             windowModule.output() + recorderModule.output());
    const Choices choices;

    // Both at once, each on its own module: the same bytes come from each.
    RecorderProcess recorder(writeFile(recorderFolder.filePath("r.conf"),
                                       settingsText(recorderModule.link, recorderFolder, choices)));
    Window window(windowModule.link, windowFolder.paths());
    window.choose(choices);
    window.pressStartStop();
    // The rows come at the fastest rate in real time, and two of them show that the second scan
    // agrees as well as the first. The wait is doubled because it covers two rows.
    QVERIFY2(QTest::qWaitFor([&] { return windowFolder.rows() >= 2 && recorderFolder.rows() >= 2; },
                             2 * kRowWaitMs),
             recorder.messages.constData());
    window.pressStartStop();
    // The log is waited for before the files are read, so that the Stop line is in them.
    QVERIFY(window.form.logger().waitForLog());
    recorder.signal(SIGTERM);
    QCOMPARE(recorder.waitForExit(), 0);

    const QByteArray written = windowFolder.data();
    QList<QByteArray> byWindow = timeless(written);
    QList<QByteArray> byRecorder = timeless(recorderFolder.data());
    // The two may part by a row at the end: what both logged is compared.
    const int rows = std::min(rowsIn(written), rowsIn(recorderFolder.data()));
    // Non-row lines are all kept and rows only up to the common number. If the window logged 3
    // rows and the recorder 2, both lists keep their first 2 rows and their Stop line. The counter
    // moves for rows alone, since `!row ||` ends the test before it for the others.
    auto keepRows = [rows](QList<QByteArray> &lines) {
        int seen = 0;
        QList<QByteArray> kept;
        for (const QByteArray &line : lines) {
            const bool row = !line.isEmpty() && line.at(0) >= '0' && line.at(0) <= '9';
            if (!row || ++seen <= rows)
                kept << line;
        }
        lines = kept;
    };
    keepRows(byWindow);
    keepRows(byRecorder);
    QCOMPARE(byRecorder, byWindow);
    QVERIFY(byRecorder.first().startsWith("Start,oven 3, north\r"));
    // The file ends with a line end, so the split leaves an empty last element. The Stop line is
    // the one before it, at size - 2.
    QVERIFY(byRecorder.at(byRecorder.size() - 2).startsWith("Stop,oven 3, north\r"));
    QCOMPARE(recorderFolder.backup(), recorderFolder.data());
    // A notice at the start and at the stop, nothing per row.
    QCOMPARE(recorder.messages.count('\n'), 2);
    QVERIFY2(recorder.told("<6>Stopped by SIGTERM"), recorder.messages.constData());
}

// The state a kill leaves is made in two steps: a real SIGKILL, which leaves no Stop line, and
// then a row added to the data file by hand, since a kill cannot be timed to fall between the two
// writes. The next run must level the files before it writes its own Start line.
void TestRecord::restartsAfterAKill()
{
    Bench bench;
    QVERIFY2(bench.opened, qPrintable(bench.error));
    LogFolder &folder = bench.folder;
    const QString settings = bench.settings();
    {
        RecorderProcess first(settings);
        QVERIFY2(QTest::qWaitFor([&] { return folder.rows() >= 1; }, kRowWaitMs),
                 first.messages.constData());
        first.signal(SIGKILL);
        // SIGKILL is no normal exit, so waitForExit() gives -1 here.
        QCOMPARE(first.waitForExit(), -1);
    }
    // Killed between a row's two writes: the row is in the data file only.
    const QByteArray logged = folder.data();
    QCOMPARE(folder.backup(), logged);
    // Copies the last line with its line end. The search begins at size - 3, one byte before the
    // final line end starts, so it finds the one before. In "a\r\nb\r\n", 6 bytes long, it starts
    // at 3, finds the line end at 1, and mid(3) is "b\r\n".
    const QByteArray lastRow = logged.mid(logged.lastIndexOf("\r\n", logged.size() - 3) + 2);
    QFile data(folder.dataPath());
    QVERIFY(data.open(QIODevice::Append));
    QCOMPARE(data.write(lastRow), lastRow.size());
    data.close();

    RecorderProcess second(settings);
    QVERIFY2(second.waitToTell("<6>Recording"), second.messages.constData());
    QVERIFY2(second.messages.startsWith("<6>The last run ended between the two log files' "
                                        "writes: 1 line that only the data file"),
             second.messages.constData());
    // The added row comes before the new Start line in both files, so the backup was completed
    // first and the run begun afterwards. Only the beginning is compared, as rows of the second
    // run may already follow.
    const QByteArray restarted = logged + lastRow + "Start,oven 3, north\r\n";
    QVERIFY(folder.data().startsWith(restarted));
    QVERIFY(folder.backup().startsWith(restarted));
    second.signal(SIGTERM);
    QCOMPARE(second.waitForExit(), 0);
    const QByteArray after = folder.data();
    QCOMPARE(folder.backup(), after);
    QVERIFY(after.endsWith("Stop,oven 3, north\r\n"));
    QCOMPARE(after.count("Stop,"), 1); // the killed run has none
}

void TestRecord::waitsForALatePort()
{
    LogFolder folder;
    QVERIFY(folder.isValid());
    // Nothing stands at this path until the module further down makes its link there, as when an
    // adapter is plugged in after the computer has started.
    const QString link = folder.filePath("by-id-adapter");
    RecorderProcess recorder(writeFile(folder.filePath("r.conf"), settingsText(link, folder)));
    QVERIFY2(recorder.waitToTell("<3>Cannot open " + link.toUtf8()), recorder.messages.constData());
    QVERIFY(recorder.told("tries the port again at every channel"));
    // In the service's words, not the window's.
    QVERIFY2(recorder.told("then the recorder tries again by itself.")
                 && !recorder.told("press Start again"),
             recorder.messages.constData());
    // The run has begun without its port, and the empty readings are logged.
    QVERIFY(QTest::qWaitFor([&] { return folder.rows() >= 1; }, kRowWaitMs));
    // By now a whole scan has tried the port at its channels, and the failure is still told once.
    // The same count is checked again at the end of the run.
    QCOMPARE(recorder.messages.count("Cannot open"), 1);

    PtyModule module;
    // The link's path is set before open(), which makes the terminal that the link leads to.
    module.setLinkPath(link);
    QString error;
    QVERIFY2(module.open(&error), qPrintable(error));
    QVERIFY2(recorder.waitToTell("<6>The connection on " + link.toUtf8() + " is back"),
             recorder.messages.constData());
    const int before = rowsIn(folder.data());
    // More than one new row is asked for, because the port may come back in the middle of a scan.
    // The first new row may then still have empty channels, while the second was scanned with the
    // port there throughout.
    QVERIFY(QTest::qWaitFor([&] { return folder.rows() > before + 1; }, 2 * kRowWaitMs));
    recorder.signal(SIGTERM);
    QCOMPARE(recorder.waitForExit(), 0);
    const QList<QByteArray> lines = folder.dataLines();
    // Three lines of the start block come first, so index 3 is the first row. A row with eight
    // empty readings ends in eight commas: the one after the time and the seven between the
    // channels.
    QVERIFY(lines.at(3).endsWith(",,,,,,,,")); // the first row: no port yet
    // The Stop line is last, so the line before it is the last row, which must hold real readings
    // again.
    QVERIFY2(lines.at(lines.size() - 2).contains(",+00"), lines.at(lines.size() - 2).constData());
    QCOMPARE(recorder.messages.count("Cannot open"), 1);
}

// The module runs in this process and answers from its event loop, so the waits below also keep it
// working. Silence is a warning, unlike a port that cannot be opened, and it too is told once,
// followed by one notice when the answers return.
void TestRecord::tellsASilentModule()
{
    Bench bench;
    QVERIFY2(bench.opened, qPrintable(bench.error));
    PtyModule &module = bench.module;
    module.setSilent(true);
    RecorderProcess recorder(bench.settings());
    QVERIFY2(recorder.waitToTell("<4>No answer from the module on " + module.devicePath().toUtf8()),
             recorder.messages.constData());
    module.setSilent(false);
    QVERIFY2(
        recorder.waitToTell("<6>The module on " + module.devicePath().toUtf8() + " answers again"),
        recorder.messages.constData());
    // SIGINT here, where the other tests send SIGTERM: both must end the run in order, with status
    // 0.
    recorder.signal(SIGINT);
    QCOMPARE(recorder.waitForExit(), 0);
    QCOMPARE(recorder.messages.count("No answer"), 1);
}

// The hold on the log files is tried both ways round, with the recorder and the window taking
// turns as the one that has it. The loser must write nothing: the files end with one Start line
// from each run that was allowed.
void TestRecord::sharesTheLockWithTheWindow()
{
    Bench bench;
    QVERIFY2(bench.opened, qPrintable(bench.error));
    PtyModule &module = bench.module;
    LogFolder &folder = bench.folder;
    const QString settings = bench.settings();
    // The computer's name follows in the message, so just the part before it is compared. Both
    // loggers use the same sentence; the recorder's comes with its level "<3>" in front.
    const QByteArray refusal = "The run was not started: another logger is running on ";

    // The recorder holds the files: the window refuses to start.
    {
        RecorderProcess recorder(settings);
        QVERIFY2(recorder.waitToTell("<6>Recording"), recorder.messages.constData());
        Window window(module.devicePath(), folder.paths());
        window.choose({});
        window.pressStartStop();
        QVERIFY2(window.problems().startsWith(QString::fromUtf8(refusal)),
                 qPrintable(window.problems()));
        QVERIFY(!window.form.logger().state().isRunning());
        recorder.signal(SIGTERM);
        QCOMPARE(recorder.waitForExit(), 0);
    }
    const QByteArray afterRecorder = folder.data();
    QCOMPARE(afterRecorder.count("Start,"), 1);

    // The window holds them: the recorder refuses, says why, and ends with 3.
    Window window(module.devicePath(), folder.paths());
    window.choose({});
    window.pressStartStop();
    QVERIFY(window.form.logger().state().isRunning());
    RecorderProcess recorder(settings);
    // Status 3 stands for a run that was refused, while faulty settings end with 2, as
    // refusesBadSettings() checks.
    QCOMPARE(recorder.waitForExit(), 3);
    QVERIFY2(recorder.messages.startsWith("<3>" + refusal), recorder.messages.constData());
    QCOMPARE(recorder.messages.count('\n'), 1);
    // In the service's words, not the window's.
    QVERIFY2(recorder.told("systemctl restart tc8018-record@") && !recorder.told("press Start")
                 && !recorder.told("window and"),
             recorder.messages.constData());
    window.pressStartStop();
    QVERIFY(window.form.logger().waitForLog());
    // One Start line from the recorder's run and one from the window's. The two refused starts
    // left none.
    QCOMPARE(folder.data().count("Start,"), 2);
}

void TestRecord::takesOverALockFromAnEarlierBoot_data()
{
    QTest::addColumn<bool>("ownNumber"); // else a live process's that the recorder cannot name
    QTest::addColumn<bool>("bootNamed"); // else as a recorder under the sandbox wrote it before
    QTest::newRow("its own process number, the earlier boot named") << true << true;
    QTest::newRow("a live process's number, the earlier boot named") << false << true;
    QTest::newRow("its own process number, no boot named") << true << false;
    QTest::newRow("a live process's number, no boot named") << false << false;
}

// After a power cut the recorder comes up under its unit's sandbox, which shows it only its
// own processes in /proc and not the boot id; the process number in the lock file left
// by the run before the cut is the recorder's own now, or another process's.
void TestRecord::takesOverALockFromAnEarlierBoot()
{
    QFETCH(bool, ownNumber);
    QFETCH(bool, bootNamed);
    // A /proc of its own, mounted as the unit mounts it, needs namespaces of the test's own.
    QProcess probe;
    // The same namespaces and mount as in the real run are tried first with nothing else in them.
    // Many containers and hardened kernels do not allow this, and the test is then skipped with
    // the reason instead of failing.
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("unshare"),
                {"-rm", "--pid", "--fork", "--kill-child", "sh", "-c",
                 "mount -t proc -o hidepid=invisible,subset=pid proc /proc"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0)
        QSKIP(qPrintable("user, mount and process namespaces are not available here, so no "
                         "/proc can be mounted as the service's unit mounts it: "
                         + QString::fromLocal8Bit(probe.readAll()) + probe.errorString()));

    LogFolder folder;
    QVERIFY(folder.isValid());
    // The script writes a lock file before the recorder runs, so the data file's folder has to
    // exist already.
    QVERIFY(QDir().mkpath(QFileInfo(folder.dataPath()).path()));
    const QString settings = writeFile(
        folder.filePath("r.conf"), "port = " + folder.filePath("absent-adapter").toUtf8()
                                       + "\ndata = " + folder.dataPath().toUtf8()
                                       + "\nbackup = " + folder.backupPath().toUtf8() + "\n");
    const QString lockPath = LogFilesLock::lockPathFor(folder.dataPath());
    // In the namespace the shell is process 1, and the recorder it becomes keeps that
    // number; the sleep beside it is a live process that is no logger. The lock file is
    // as the recorder before the cut wrote it: process, program, computer, machine, boot.
    const QString script =
        QStringLiteral("mount -t proc -o hidepid=invisible,subset=pid proc /proc || exit 97\n"
                       "sleep 600 &\n"
                       "pid=%1\n"
                       "printf '%s\\n' \"$pid\" '%2' '%3' '%4' '%5' > '%6'\n"
                       "echo $pid > '%6.pid'\n"
                       "exec '%7' --settings '%8'\n")
            .arg(ownNumber ? QStringLiteral("$$") : QStringLiteral("$!"),
                 bootNamed ? QStringLiteral("tc8018-record") : QString(),
                 QSysInfo::machineHostName(), QString::fromLatin1(QSysInfo::machineUniqueId()),
                 bootNamed ? QStringLiteral("0f3e1b2c-4d5a-4b6c-8d7e-9f0a1b2c3d4e") : QString(),
                 lockPath, QStringLiteral(TC8018_RECORD), settings);
    // The boot id as the unit passes it, in the service manager's spelling.
    const QByteArray boot = QSysInfo::bootUniqueId();
    QVERIFY(!boot.isEmpty());
    QProcessEnvironment environment;
    // The id goes in without its dashes, while the lock file is later expected to hold it with
    // them. The recorder therefore has to bring the two spellings together before it compares or
    // writes one.
    environment.insert(QStringLiteral("TC8018_BOOT_ID"), QString::fromLatin1(boot).remove('-'));
    RecorderProcess recorder(QStringLiteral("unshare"),
                             {"-rm", "--pid", "--fork", "--kill-child", "sh", "-c", script},
                             environment);
    QVERIFY2(recorder.waitToTell("<6>Recording"), recorder.messages.constData());
    // The number is known only inside the namespace, so the script writes it to a file beside the
    // lock. It is 1 when the shell used its own number, and the number of the sleep otherwise.
    const QByteArray pid = readAll(lockPath + ".pid").trimmed();
    QCOMPARE(pid == "1", ownNumber);
    const QByteArray expected = "<6>This logger took over the lock file " + lockPath.toUtf8()
                                + ", which process " + pid + " (";
    QVERIFY2(recorder.told(expected), recorder.messages.constData());
    // A lock that names an earlier boot is settled by that alone, whoever has the number now.
    // Without a boot the number decides: it is either the recorder's own, or that of a process it
    // cannot name. The four rows of data thus lead to three different messages.
    QVERIFY2(recorder.told(bootNamed ? "left before this computer last started: no running "
                                       "logger holds it."
                                     : (ownNumber ? "this logger's own now: no running logger "
                                                    "holds it."
                                                  : "does not name: no running logger holds "
                                                    "it.")),
             recorder.messages.constData());
    QVERIFY(!recorder.told("another logger is running"));
    // What a recorder after the next cut needs to judge this lock, though /proc hides it.
    const QList<QByteArray> lock = readAll(lockPath).split('\n');
    // In every case the recorder is process 1 of its namespace, so this is its own entry and not
    // the one the script left, whose fifth line was another boot or empty.
    QCOMPARE(lock.value(0), QByteArray("1"));
    QCOMPARE(lock.value(1), QByteArray("tc8018-record"));
    QCOMPARE(lock.value(4), boot);
    QVERIFY(folder.data().startsWith("Start,test\r\n"));
    // The process started by the test is unshare and not the recorder, so a SIGTERM sent to it
    // would not be the recorder's orderly stop. Killing it takes the namespace along because of
    // --kill-child.
    recorder.process.kill(); // the recorder and its namespace with it
    recorder.process.waitForFinished(5000);
}

// A start that fails for a reason that may pass is tried again, unlike faulty settings or files
// held by another logger, which end the program. The test takes the obstacle away between two
// tries and expects the same process to go on to record.
void TestRecord::triesAStartAgain()
{
    Bench bench;
    QVERIFY2(bench.opened, qPrintable(bench.error));
    LogFolder &folder = bench.folder;
    // The files' folder cannot be made: a file stands where it would be.
    const QString blocked = folder.filePath("blocked");
    QVERIFY(!writeFile(blocked, "not a folder\n").isEmpty());
    const QString settings = writeFile(
        folder.filePath("r.conf"), "port = " + bench.module.devicePath().toUtf8()
                                       + "\ndata = blocked/8018.txt\nbackup = blocked/8018.bak\n");
    // Under systemd, which is told to wait for each try past its start's time limit.
    NotifySocket manager(folder.filePath("notify"));
    QVERIFY(manager.isBound());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), folder.filePath("notify"));
    RecorderProcess recorder(settings, environment);
    QVERIFY2(recorder.waitToTell("<4>The run did not start; the recorder tries again every 10 s."),
             recorder.messages.constData());
    // 30000000 µs is 30 s, three times the 10 s between tries, so the next try comes well before
    // the extended time runs out. READY=1 must not have been sent yet, as nothing is being
    // recorded.
    QVERIFY(QTest::qWaitFor([&] { return manager.count("EXTEND_TIMEOUT_USEC=30000000") == 1; },
                            5000));
    QCOMPARE(manager.count("READY=1"), 0);
    QVERIFY2(recorder.messages.startsWith("<3>The run was not started: neither log file can be "
                                          "written."),
             recorder.messages.constData());

    QVERIFY(QFile::remove(blocked));
    // The file in the way becomes a real folder, and nothing else tells the recorder so: its next
    // try has to find out.
    QVERIFY(QDir().mkpath(blocked));
    QVERIFY2(recorder.waitToTell("<6>Recording"), recorder.messages.constData());
    QVERIFY(QTest::qWaitFor([&] { return manager.count("READY=1") == 1; }, 5000));
    QVERIFY(manager.received.first().first.startsWith("EXTEND_TIMEOUT_USEC="));
    recorder.signal(SIGTERM);
    QCOMPARE(recorder.waitForExit(), 0);
    // The cause is told at the first failure and not again by the tries after it.
    QCOMPARE(recorder.messages.count("neither log file"), 1);
    // These settings name no test, so the Start line has the default name, "test".
    QVERIFY(readAll(blocked + "/8018.txt").startsWith("Start,test\r\n"));
}

// A file-size limit (LimitFSIZE=, ulimit -f) reached by both files: a failed write, told
// once, the lines kept; at the stop every line that could not be written is told, one a line.
void TestRecord::keepsLinesAtAFileSizeLimit()
{
    LogFolder folder;
    QVERIFY(folder.isValid());
    const QString settings = writeFile(
        folder.filePath("r.conf"), "port = " + folder.filePath("absent-adapter").toUtf8()
                                       + "\ndata = " + folder.dataPath().toUtf8()
                                       + "\nbackup = " + folder.backupPath().toUtf8() + "\n");
    // Both files hold an earlier run, so full that this run's start lines fit and no row does.
    constexpr qsizetype kLimitBytes = 4096; // ulimit -f 4, in bash's KiB
    // No channel is used, and the port does not exist either. The rows therefore hold nothing but
    // their date, time and commas, which is still more than the space left below.
    const QStringList ranges(kChannelCount, QStringLiteral("Not Used"));
    const QByteArray startLines = LogFiles::startBlockLines(QStringLiteral("test"), ranges);
    // The earlier run's name is in its Start line and in its Stop line, so each byte of it adds
    // two to the file, hence the division. Earlier run and new start block together then end 8
    // bytes below the limit, or 9 when the division has a remainder. An empty row takes 26 bytes
    // and "Stop,test" with its line end 11, so neither fits.
    const qsizetype nameBytes =
        (kLimitBytes - startLines.size() - 8
         - (LogFiles::startBlockLines({}, ranges) + LogFiles::stopLine({})).size())
        / 2;
    const QString name(nameBytes, QLatin1Char('x'));
    const QByteArray earlier = LogFiles::startBlockLines(name, ranges) + LogFiles::stopLine(name);
    QVERIFY(QDir().mkpath(QFileInfo(folder.dataPath()).path()));
    QVERIFY(QDir().mkpath(QFileInfo(folder.backupPath()).path()));
    QVERIFY(!writeFile(folder.dataPath(), earlier).isEmpty());
    QVERIFY(!writeFile(folder.backupPath(), earlier).isEmpty());

    // Under strace where there is one, to see when the hold is let go.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    const QString trace = folder.filePath("trace");
    QString program = QStringLiteral("bash");
    // The words after the script become its $0 and $1, here the recorder and its settings, so no
    // path has to be quoted inside the script. With exec the shell becomes the recorder, which
    // keeps the limit and the process number.
    QStringList arguments{"-c", "ulimit -f 4 && exec \"$0\" --settings \"$1\"",
                          QStringLiteral(TC8018_RECORD), settings};
    if (!strace.isEmpty()) {
        // The shell's command line becomes the tail of strace's, so this has to be built while
        // `program` still names the shell. With -f the trace follows child processes, and it
        // records just the calls that open or remove a file.
        arguments = QStringList{"-f", "-qq", "-e", "trace=openat,unlink,unlinkat", "-o", trace,
                                program}
                    + arguments;
        program = strace;
    }
    // A leak check cannot run under strace's ptrace, where sanitizers are built in.
    QProcessEnvironment noLeakCheck;
    noLeakCheck.insert(QStringLiteral("ASAN_OPTIONS"),
                       qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    RecorderProcess recorder(program, arguments,
                             strace.isEmpty() ? QProcessEnvironment() : noLeakCheck);
    QVERIFY2(recorder.waitToTell("<3>Cannot write to either log file. Data file "
                                 + folder.dataPath().toUtf8() + ": File too large"),
             recorder.messages.constData());
    if (strace.isEmpty()) {
        recorder.signal(SIGTERM);
    } else { // the recorder is strace's child, which the shell became
        // RecorderProcess::signal() would reach strace here. The kernel's list of strace's
        // children gives the recorder's number, and a space in it would mean more than one child,
        // with no telling which is meant.
        const qint64 pid = recorder.process.processId();
        const QByteArray children =
            readAll(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).trimmed();
        QVERIFY2(!children.isEmpty() && !children.contains(' '), children.constData());
        QCOMPARE(::kill(pid_t(children.toLongLong()), SIGTERM), 0);
    }
    QCOMPARE(recorder.waitForExit(), 0); // not ended by the signal of the limit
    QCOMPARE(recorder.messages.count("Cannot write"), 1);
    // No piece of a row in either file.
    QCOMPARE(folder.data(), earlier + startLines);
    QCOMPARE(folder.backup(), earlier + startLines);
    // Each file's lines, as many as the message says, each a line of its own.
    const QList<QByteArray> told = recorder.messages.split('\n');
    for (const QByteArray &which : {QByteArray("data"), QByteArray("backup")}) {
        const auto at = std::find_if(told.begin(), told.end(), [&](const QByteArray &line) {
            return line.contains(" could not be written to the " + which + " file ");
        });
        QVERIFY2(at != told.end(), recorder.messages.constData());
        const qsizetype first = at - told.begin();
        // The number stands between "<3>" and the first space. In "<3>12 lines ..." that space is
        // at index 5, so 2 characters from index 3 on are taken, "12".
        const int count = at->mid(3, at->indexOf(' ') - 3).toInt();
        // At least two: one row that did not fit, and the Stop line.
        QVERIFY2(count >= 2 && at->mid(3).startsWith(QByteArray::number(count) + " lines "),
                 at->constData());
        // The lines kept back follow their heading in the order in which they would have been
        // written. With a count of 3, the next two lines are rows and the third is the Stop line.
        // A row has 10 fields, date, time and eight channels, and so 9 commas.
        for (int i = 1; i < count; ++i) {
            const QByteArray &line = told.at(first + i);
            QVERIFY2(line.startsWith("<3>") && line.at(3) >= '0' && line.at(3) <= '9'
                         && line.count(',') == 9,
                     line.constData());
        }
        QCOMPARE(told.at(first + count), QByteArray("<3>Stop,test"));
    }
    // The hold lasted until the last write, and no longer than the recorder.
    QVERIFY(!QFile::exists(LogFilesLock::lockPathFor(folder.dataPath())));
    QVERIFY(!QFile::exists(LogFilesLock::lockPathFor(folder.backupPath())));
    if (strace.isEmpty())
        QSKIP("strace is not installed: when the hold was let go is not checked");
    const QList<QByteArray> calls = readAll(trace).split('\n');
    // Positions in the trace: the last time either log file was opened for appending, and the
    // first time either lock file was removed. -1 means that none was seen, and the final check
    // does not accept it for either.
    qsizetype lastWrite = -1, firstLetGo = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        for (const QString &path : {folder.dataPath(), folder.backupPath()}) {
            if (calls[i].contains("openat(") && calls[i].contains("\"" + path.toUtf8() + "\"")
                && calls[i].contains("O_APPEND"))
                lastWrite = i;
            // The closing quote belongs to the search, so that a longer name which merely begins
            // with the lock file's is not taken for it.
            if (calls[i].contains("unlink") && calls[i].contains(path.toUtf8() + ".lock\"")
                && firstLetGo < 0)
                firstLetGo = i;
        }
    }
    // A lock removed before the last write would let another logger start while this one still had
    // lines to write.
    QVERIFY2(lastWrite >= 0 && firstLetGo > lastWrite, readAll(trace).constData());
}

// Each row is the beginning of a settings file and the message it must lead to, with lines counted
// within `text` alone. Where an expected message stops short, as for the missing limits file, the
// rest is left open and just its beginning is compared.
void TestRecord::refusesBadSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // after the file's path

    QTest::newRow("unknown key") << QByteArray("port = Com1\nrat = 1 hour\n")
                                 << QByteArray(", line 2, \"rat\": not a setting");
    // One letter more than the real entry "10 second": the names are compared whole, and the
    // message offers the valid ones.
    QTest::newRow("rate not in the list")
        << QByteArray("rate = 10 seconds\n")
        << QByteArray(", line 1, \"rate\": \"10 seconds\" is not a sampling rate; give one of "
                      "\"10 second\", \"30 second\"");
    QTest::newRow("rate in other case")
        << QByteArray("\nrate = 1 Hour\n") << QByteArray(", line 2, \"rate\": \"1 Hour\"");
    QTest::newRow("range not in the list")
        << QByteArray("vin3 = Type Q\n")
        << QByteArray(", line 1, \"vin3\": \"Type Q\" is not an input range");
    // The channels are numbered from 0, so vin7 is the last.
    QTest::newRow("channel past the last")
        << QByteArray("vin8 = Type K\n") << QByteArray(", line 1, \"vin8\": not a setting");
    QTest::newRow("duplicate key") << QByteArray("vin0 = Type K\nvin0 = Type J\n")
                                   << QByteArray(", line 2, \"vin0\": given again");
    QTest::newRow("comment after a value")
        << QByteArray("rate = 1 hour # slow\n") << QByteArray(", line 1, \"rate\": a # comment");
    QTest::newRow("missing limits file")
        << QByteArray("limits = absent.ini\n") << QByteArray(", line 1, \"limits\": ");
    QTest::newRow("alarm command without limits")
        << QByteArray("on-alarm = /bin/true\n")
        << QByteArray(", line 1, \"on-alarm\": an alarm command needs limits");
    QTest::newRow("empty port") << QByteArray("port =\n")
                                << QByteArray(", line 1, \"port\": no port");
    QTest::newRow("a third port") << QByteArray("port = Com3\n")
                                  << QByteArray(", line 1, \"port\": \"Com3\" is neither Com1 "
                                                "nor Com2, nor the path of a device; give Com1, "
                                                "Com2 or the device's whole path");
    QTest::newRow("a relative device path")
        << QByteArray("port = dev/ttyUSB0\n") << QByteArray(", line 1, \"port\": \"dev/ttyUSB0\"");
}

void TestRecord::refusesBadSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    LogFolder folder;
    QVERIFY(folder.isValid());
    const QString path = writeFile(folder.filePath("bad.conf"),
                                   "data = " + folder.dataPath().toUtf8() + "\n" + text);
    // The line numbers above count from the line after the data line.
    QByteArray shifted = expected;
    const int at = shifted.indexOf("line ") + 5;
    const int end = shifted.indexOf(',', at);
    shifted.replace(at, end - at, QByteArray::number(shifted.mid(at, end - at).toInt() + 1));

    RecorderProcess recorder(path);
    // Faulty settings end the program with 2 and a single message that names the file, the line
    // and the key, before any log file is made.
    QCOMPARE(recorder.waitForExit(), 2);
    QVERIFY2(recorder.messages.startsWith("<3>" + path.toUtf8() + shifted),
             recorder.messages.constData());
    QCOMPARE(recorder.messages.count('\n'), 1);
    QVERIFY(!QFile::exists(folder.dataPath())); // nothing was opened
}

void TestRecord::checksSettings()
{
    LogFolder folder;
    QVERIFY(folder.isValid());
    // A plain QProcess and not RecorderProcess, since the check answers on standard output, which
    // RecorderProcess does not collect.
    QProcess check;
    check.start(QStringLiteral(TC8018_RECORD),
                {QStringLiteral("--settings"),
                 writeFile(folder.filePath("r.conf"), settingsText("Com2", folder)),
                 QStringLiteral("--check")});
    QVERIFY(check.waitForFinished(10000));
    QCOMPARE(check.exitCode(), 0);
    const QByteArray out = check.readAllStandardOutput();
    QVERIFY2(out.contains("port: Com2\nrate: 10 second\ntest: oven 3, north\nvin0: Type K\n"),
             out.constData());
    // The check ends with the start block as a run would write it, line ends included. All eight
    // channels are in it, also those the settings leave out.
    QVERIFY(out.endsWith("Start,oven 3, north\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,"
                         "Vin7\r\n,,Type K,+/- 1V,Not Used,Type J,Not Used,Not Used,+/- 20mA,Not "
                         "Used\r\n"));
    QVERIFY(!QFile::exists(folder.dataPath()));

    // Under the service manager the files go into the service's state folder by default.
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The folder named here is not made by the test. The check has to work out the paths without
    // needing it.
    environment.insert(QStringLiteral("STATE_DIRECTORY"), folder.filePath("state"));
    service.setProcessEnvironment(environment);
    service.start(QStringLiteral(TC8018_RECORD),
                  {QStringLiteral("--settings"),
                   writeFile(folder.filePath("s.conf"), "port = Com1\nbackup = north/wall.bak\n"),
                   QStringLiteral("--check")});
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 0);
    const QByteArray serviceOut = service.readAllStandardOutput();
    QVERIFY2(serviceOut.contains("data: " + folder.filePath("state/8018.txt").toUtf8() + "\n"),
             serviceOut.constData());
    // A relative path there too: the settings' folder is not the service's to write.
    QVERIFY2(serviceOut.contains("backup: " + folder.filePath("state/north/wall.bak").toUtf8()
                                 + "\n"),
             serviceOut.constData());
    QVERIFY(serviceOut.contains("vin7: Not Used\n"));
}

void TestRecord::checkRefusesWhatTheRunRefuses_data()
{
    QTest::addColumn<QByteArray>("files"); // the data and backup lines
    QTest::addColumn<QByteArray>("told");  // after the settings file's path
    // The two spellings lead to one file, so the recorder must compare where the paths go and not
    // their text. A run would otherwise write its data and its backup into the same file.
    QTest::newRow("one path for both") << QByteArray("data = log.txt\nbackup = ./log.txt\n")
                                       << QByteArray(": a run with these settings would not "
                                                     "start: the data file ");
    QTest::newRow("a folder at the data path")
        << QByteArray("data = folder\nbackup = log.bak\n")
        << QByteArray(": a run with these settings would not start: the data file ");
}

void TestRecord::checkRefusesWhatTheRunRefuses()
{
    QFETCH(QByteArray, files);
    QFETCH(QByteArray, told);
    LogFolder folder;
    QVERIFY(folder.isValid());
    // Made for both rows of data, though just the second one has it at the data file's path.
    QVERIFY(QDir().mkpath(folder.filePath("folder")));
    const QString settings = writeFile(folder.filePath("r.conf"), "port = Com1\n" + files);
    QProcess check;
    check.start(QStringLiteral(TC8018_RECORD),
                {QStringLiteral("--settings"), settings, QStringLiteral("--check")});
    QVERIFY(check.waitForFinished(10000));
    const QByteArray error = check.readAllStandardError();
    // The check reports a run that would be refused with 2, as it does for faulty settings, and
    // the run itself ends with 3.
    QCOMPARE(check.exitCode(), 2);
    QVERIFY2(error.startsWith("<3>" + settings.toUtf8() + told), error.constData());
    QVERIFY2(error.endsWith(", then check again.\n") && error.count('\n') == 1, error.constData());
    QVERIFY(check.readAllStandardOutput().isEmpty());
    // The run refuses the same, and ends with 3.
    RecorderProcess run(settings);
    QCOMPARE(run.waitForExit(), 3);
    // Takes the reason out of the check's message: what follows "start: ", which is 7 characters
    // long, up to the end of the first sentence. The advice after it differs between check and
    // run, so that part is not compared.
    const QByteArray reason = error.mid(error.indexOf("start: ") + 7);
    QVERIFY2(run.messages.contains(reason.left(reason.indexOf(". "))), run.messages.constData());
    // In the service's words, not the window's.
    QVERIFY2(run.messages.contains(", then start the recorder again (systemctl restart "
                                   "tc8018-record@NAME).\n")
                 && !run.messages.contains("press Start"),
             run.messages.constData());
}

void TestRecord::checksTheFilesTheServiceUses_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("stateDirectory"); // as set, "" for none
    QTest::addColumn<QString>("checkedIn");      // STATE_DIRECTORY for the check, "" for none
    QTest::addColumn<QString>("said");
    // Checked by hand there is no STATE_DIRECTORY, so it is worked out from the settings' place:
    // /etc/tc8018/record/furnace-2.conf belongs to the instance furnace-2, whose folder is
    // /var/lib/tc8018-record/furnace-2. The text told says that this is assumed.
    QTest::newRow("the template unit's settings, checked by hand")
        << "/etc/tc8018/record/furnace-2.conf" << "" << "/var/lib/tc8018-record/furnace-2"
        << "tc8018-record@furnace-2 (assumed";
    // A value already set wins over the one worked out from the path. It may list several folders
    // with colons between them: it is passed on whole, and the first is the one told.
    QTest::newRow("checked under the service manager")
        << "/etc/tc8018/record/furnace-2.conf" << "/srv/state:/srv/more" << "/srv/state:/srv/more"
        << "STATE_DIRECTORY (/srv/state)";
    QTest::newRow("settings of a recorder run by hand")
        << "/home/op/furnace-2.conf" << "" << "" << "the window's, as when run by hand";
    // In the right folder but not a .conf file, so it belongs to no instance and is treated like
    // settings of a recorder run by hand.
    QTest::newRow("another file in the unit's folder") << "/etc/tc8018/record/notes.txt" << ""
                                                         << "" << "as when run by hand";
}

void TestRecord::checksTheFilesTheServiceUses()
{
    QFETCH(QString, settings);
    QFETCH(QString, stateDirectory);
    QFETCH(QString, checkedIn);
    QFETCH(QString, said);
    // Starts empty and not as a copy of the test's own environment, so that a STATE_DIRECTORY set
    // around the test cannot change the outcome. None of the paths has to exist.
    QProcessEnvironment environment;
    if (!stateDirectory.isEmpty())
        environment.insert(QStringLiteral("STATE_DIRECTORY"), stateDirectory);
    QString told;
    const QProcessEnvironment checked =
        RecordSettings::checkEnvironment(settings, environment, &told);
    QCOMPARE(checked.value(QStringLiteral("STATE_DIRECTORY")), checkedIn);
    QVERIFY2(told.contains(said), qPrintable(told));
}

void TestRecord::readsItsCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output"); // the start of standard output, or of standard error

    QTest::newRow("help") << QStringList{"--help"} << 0
                          << QByteArray("usage: tc8018-record --settings FILE [--check]\n");
    // Compared up to the first dot, so that a new minor version does not break the test.
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("tc8018-record 1.");
    QTest::newRow("no settings") << QStringList{} << 2
                                 << QByteArray("<3>tc8018-record: give the settings file");
    QTest::newRow("an unknown option") << QStringList{"--settings", "a.conf", "--port", "Com1"} << 2
                                       << QByteArray("<3>tc8018-record: Unknown option 'port'; see tc8018-record --help");
    QTest::newRow("an argument too many") << QStringList{"--settings", "a.conf", "b.conf"} << 2
                                          << QByteArray("<3>tc8018-record: give the settings file");
    QTest::newRow("an unreadable settings file")
        << QStringList{"--settings", "/nonexistent/a.conf"} << 2
        << QByteArray("<3>cannot read the settings file /nonexistent/a.conf: ");
}

void TestRecord::readsItsCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QProcess program;
    program.start(QStringLiteral(TC8018_RECORD), arguments);
    QVERIFY(program.waitForFinished(10000));
    // Comes before the exit code, which means something only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    // Answers that were asked for go to standard output, and complaints to standard error with
    // their level in front. The status decides which of the two is compared.
    const QByteArray shown =
        status == 0 ? program.readAllStandardOutput() : program.readAllStandardError();
    QVERIFY2(shown.startsWith(output), shown.constData());
}

// The ranges of a run that uses channel 0 alone.
const QStringList kFirstChannelOnly{"Type K",   "Not Used", "Not Used", "Not Used",
                                    "Not Used", "Not Used", "Not Used", "Not Used"};

void TestRecord::judgesRows_data()
{
    QTest::addColumn<ChannelLimits>("limits");
    QTest::addColumn<QByteArrayList>("readings"); // Vin 0's, one row a minute
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("states"); // the alarm command's STATE, VALUE, LIMIT

    ChannelLimits high;
    high.warningHigh = 100;
    // The rows are a minute apart from 10:00 on. 150.5 at 10:01 is the first above 100 and starts
    // the alarm; 120 at 10:02 is still above and tells nothing new; 99 at 10:03 ends it. The
    // command gets the values as plain numbers, 150.5 and not "+0150.5".
    QTest::newRow("a warning starts and ends")
        << high << QByteArrayList{"+0050.0", "+0150.5", "+0120.0", "+0099.0"}
        << QStringList{"<4>Alarm started: Vin 0 warning high at 2026-12-19 10:01, reading "
                       "\"+0150.5\", limit 100 °C (test \"kiln\").\n",
                       "<4>Alarm ended: Vin 0 warning high at 2026-12-19 10:03, reading "
                       "\"+0099.0\", limit 100 °C (test \"kiln\").\n"}
        << QStringList{"start 150.5 100", "end 99 100"};
    ChannelLimits latched = high; // nobody acknowledges here: its end is the condition's
    latched.latch = true;
    QTest::newRow("a latched warning ends with its condition")
        << latched << QByteArrayList{"+0050.0", "+0150.5", "+0120.0", "+0099.0"}
        << QStringList{"<4>Alarm started: Vin 0 warning high at 2026-12-19 10:01, reading "
                       "\"+0150.5\", limit 100 °C (test \"kiln\").\n",
                       "<4>Alarm ended: Vin 0 warning high at 2026-12-19 10:03, reading "
                       "\"+0099.0\", limit 100 °C (test \"kiln\").\n"}
        << QStringList{"start 150.5 100", "end 99 100"};
    ChannelLimits rising;
    rising.warningRateHigh = 20;
    rising.rateMinutes = 1;
    // From 50 to 55 is 5 °C in a minute, below the limit of 20. From 55 to 80 is 25 and starts the
    // alarm at 10:02. The message and the command give the reading, 80, beside the limit of the
    // rate, not the rate itself.
    QTest::newRow("a rise in the unit per minute")
        << rising << QByteArrayList{"+0050.0", "+0055.0", "+0080.0"}
        << QStringList{"<4>Alarm started: Vin 0 warning rate of rise at 2026-12-19 10:02, reading "
                       "\"+0080.0\", limit 20 °C/min (test \"kiln\").\n"}
        << QStringList{"start 80 20"};
    ChannelLimits low;
    low.criticalLow = -10;
    // The first row is enough, as a level needs no row before it. A critical alarm is told as an
    // error, "<3>", where a warning has "<4>".
    QTest::newRow("a critical alarm is an error")
        << low << QByteArrayList{"-0012.5"}
        << QStringList{"<3>Alarm started: Vin 0 critical low at 2026-12-19 10:00, reading "
                       "\"-0012.5\", limit -10 °C (test \"kiln\").\n"}
        << QStringList{"start -12.5 -10"};
    // No limits are set, so this alarm needs none. The single empty reading at 10:00 does not
    // start it, and the number at 10:01 comes in between; the empty ones at 10:02, 10:03 and 10:04
    // are three in a row, so it starts at 10:04. VALUE and LIMIT are empty, which leaves the two
    // spaces after "start".
    QTest::newRow("not a number, after three rows")
        << ChannelLimits{} << QByteArrayList{"", "+0001.0", "", "", ""}
        << QStringList{"<3>Alarm started: Vin 0 not a number at 2026-12-19 10:04, reading "
                       "\"\" (test \"kiln\").\n"}
        << QStringList{"start  "};
}

void TestRecord::judgesRows()
{
    QFETCH(ChannelLimits, limits);
    QFETCH(QByteArrayList, readings);
    QFETCH(QStringList, told);
    QFETCH(QStringList, states);
    AlarmSettings settings;
    settings.channels[0] = limits;
    settings.channels[1].warningHigh = -1000; // a channel not used is not judged
    QStringList messages;
    QStringList commands;
    const auto variable = [](const QProcessEnvironment &variables, const char *name) {
        return variables.value(QStringLiteral("TC8018_ALARM_") + QLatin1String(name));
    };
    // Every alarm has two ways out: a message, kept here as the line the recorder would print, and
    // the variables for the alarm command, of which three are kept for comparison and two checked
    // on the spot.
    RecorderAlarms alarms(
        settings, QStringLiteral("kiln"), kFirstChannelOnly,
        [&](NoticeText::Level level, const QString &text) {
            messages << QString::fromUtf8(Recorder::messageLine(level, text));
        },
        [&](const QProcessEnvironment &variables) {
            commands << QStringList{variable(variables, "STATE"), variable(variables, "VALUE"),
                                    variable(variables, "LIMIT")}
                            .join(' ');
            QCOMPARE(variable(variables, "CHANNEL"), QStringLiteral("0"));
            QCOMPARE(variable(variables, "TEST"), QStringLiteral("kiln"));
        });
    // The row's index is its minute, which gives the times in the expected messages. Channel 1
    // reads 1.0, far above its limit of -1000, and would raise an alarm in each test if the
    // channel were judged.
    for (qsizetype i = 0; i < readings.size(); ++i)
        alarms.rowLogged({2026, 12, 19, 10, int(i)}, {readings[i], "+0001.0"});
    QCOMPARE(messages, told);
    QCOMPARE(commands, states);
}

void TestRecord::judgesRatesAtTheRowsInstants_data()
{
    QTest::addColumn<QList<RowStamp>>("stamps"); // the readings rise by 30, then by 1
    QTest::addColumn<QStringList>("told");

    // In Europe/Berlin 02:59 summer time to 02:00 winter time is one minute.
    QTest::newRow("into the repeated hour")
        << QList<RowStamp>{{2026, 10, 25, 2, 59}, {2026, 10, 25, 2, 0}, {2026, 10, 25, 2, 1}}
        << QStringList{"<4>Alarm started: Vin 0 warning rate of rise at 2026-10-25 02:00, reading "
                       "\"+0060.0\", limit 20 °C/min (test \"kiln\").\n",
                       "<4>Alarm ended: Vin 0 warning rate of rise at 2026-10-25 02:01, reading "
                       "\"+0061.0\", limit 20 °C/min (test \"kiln\").\n"};
    // The same times on a day without a change are a clock that went backwards. The rise of 30
    // then has no time to be divided by and is not judged, and the rise of 1 that follows is below
    // the limit.
    QTest::newRow("a clock set back an hour on another day")
        << QList<RowStamp>{{2026, 10, 24, 2, 59}, {2026, 10, 24, 2, 0}, {2026, 10, 24, 2, 1}}
        << QStringList{};
}

void TestRecord::judgesRatesAtTheRowsInstants()
{
    QFETCH(QList<RowStamp>, stamps);
    QFETCH(QStringList, told);
    const QTimeZone berlin("Europe/Berlin");
    // Without the zone's data the first case could not come out right, so its absence is told as
    // such and not as a wrong alarm.
    QVERIFY2(berlin.isValid(), "Europe/Berlin is not in the zone database (the tzdata package)");
    AlarmSettings settings;
    settings.channels[0].warningRateHigh = 20;
    settings.channels[0].rateMinutes = 1;
    QStringList messages;
    RecorderAlarms alarms(
        settings, QStringLiteral("kiln"), kFirstChannelOnly,
        [&](NoticeText::Level level, const QString &text) {
            messages << QString::fromUtf8(Recorder::messageLine(level, text));
        },
        {}, berlin);
    const QByteArrayList readings{"+0030.0", "+0060.0", "+0061.0"};
    for (qsizetype i = 0; i < stamps.size(); ++i)
        alarms.rowLogged(stamps[i], {readings[i]});
    QCOMPARE(messages, told);
}

void TestRecord::tellsAFailingCommandOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("told"); // after three runs

    QTest::newRow("works") << "/bin/true" << QStringList{} << QStringList{};
    QTest::newRow("exits with a status")
        << "/bin/sh" << QStringList{"-c", "exit 4"}
        << QStringList{"<3>The alarm command /bin/sh failed: it exited with status 4. The "
                       "alarms are still logged here; check the command, which runs again at "
                       "the next alarm.\n"};
    // The expected text stops where the system's own words for the failure begin, as those may
    // differ between computers. The test compares beginnings for this reason.
    QTest::newRow("no such program")
        << "/nonexistent/horn" << QStringList{}
        << QStringList{"<3>The alarm command /nonexistent/horn failed: it could not be started: "};
    QTest::newRow("killed by a signal")
        << "/bin/sh" << QStringList{"-c", "kill -KILL $$"}
        << QStringList{"<3>The alarm command /bin/sh failed: it ended abnormally"};
}

void TestRecord::tellsAFailingCommandOnce()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, told);
    QStringList messages;
    AlarmHook hook(program, arguments, [&](NoticeText::Level level, const QString &text) {
        messages << QString::fromUtf8(Recorder::messageLine(level, text));
    });
    // Each run is waited for before the next, so the three failures come one after another. Only
    // the first may be told, or a broken command would fill the log with one message per alarm.
    for (int run = 0; run < 3; ++run) {
        hook.run({});
        QVERIFY(QTest::qWaitFor([&] { return hook.running() == 0; }, 10000));
    }
    // The numbers are compared first, so that the loop below does not reach past the end of
    // `messages`.
    QCOMPARE(messages.size(), told.size());
    for (qsizetype i = 0; i < told.size(); ++i)
        QVERIFY2(messages[i].startsWith(told[i]), qPrintable(messages[i]));
}

void TestRecord::runsTheAlarmCommand()
{
    Bench bench;
    QVERIFY2(bench.opened, qPrintable(bench.error));
    LogFolder &folder = bench.folder;
    AlarmSettings limits;
    limits.channels[0].warningHigh = -500; // every reading of the simulated oven is above
    QString error;
    QVERIFY2(limits.saveFile(folder.filePath("limits.ini"), &error), qPrintable(error));
    // The command hangs after it has written down its alarm, with four children of its own.
    const QByteArray hook = "on-alarm = /bin/sh -c \"env | grep ^TC8018_ALARM_ | sort > '"
                            + folder.filePath("alarm.env").toUtf8()
                            + "'; for i in 1 2 3 4; do sleep 600 & echo $! >> '"
                            + folder.filePath("children").toUtf8() + "'; done; wait\"\n";
    const QString settings = bench.settings("limits = limits.ini\n" + hook);
    QProcessEnvironment environment;
    // Shortens the time a command is allowed to 2 s, which is also the time given in the message
    // further down. The command's sleeps last 600 s, so it is sure to run over.
    environment.insert(QStringLiteral("TC8018_RECORD_HOOK_TIMEOUT_MS"), QStringLiteral("2000"));
    RecorderProcess recorder(settings, environment);
    QVERIFY2(recorder.waitToTell("<4>Alarm started: Vin 0 warning high at "),
             recorder.messages.constData());
    // The message and the command are not in step, so the file is waited for. sort writes nothing
    // before it has read all its input, so a file with something in it is not the half of a list.
    QVERIFY(
        QTest::qWaitFor([&] { return !readAll(folder.filePath("alarm.env")).isEmpty(); }, 5000));
    const QList<QByteArray> variables = readAll(folder.filePath("alarm.env")).split('\n');
    // Nine variables, and the empty element after the last line end. The command sorts them, which
    // gives each its fixed place in the checks below.
    QCOMPARE(variables.size(), 10);
    QCOMPARE(variables.at(0), "TC8018_ALARM_CHANNEL=0");
    QCOMPARE(variables.at(1), "TC8018_ALARM_KIND=high");
    QCOMPARE(variables.at(2), "TC8018_ALARM_LEVEL=warning");
    QCOMPARE(variables.at(3), "TC8018_ALARM_LIMIT=-500");
    QCOMPARE(variables.at(4), "TC8018_ALARM_STATE=start");
    QCOMPARE(variables.at(5), "TC8018_ALARM_TEST=oven 3, north");
    QVERIFY(variables.at(6).startsWith("TC8018_ALARM_TIME=20"));
    QCOMPARE(variables.at(7), "TC8018_ALARM_UNIT=°C");
    QVERIFY(variables.at(8).startsWith("TC8018_ALARM_VALUE="));
    // "TC8018_ALARM_VALUE=" is 19 characters long, so the number starts at index 19. What the
    // simulated oven reads is not fixed, so it is just compared with the limit.
    QVERIFY(variables.at(8).mid(19).toDouble() > -500);

    // Killed after the time allowed, told once; the scan went on meanwhile.
    const int rowsAtAlarm = folder.rows();
    QVERIFY2(recorder.waitToTell("<3>The alarm command /bin/sh failed: it had not ended after "
                                 "2 s and was killed"),
             recorder.messages.constData());
    // Its children with it: none is left running (nor waiting as a zombie for long).
    const QList<QByteArray> children = readAll(folder.filePath("children")).trimmed().split('\n');
    QCOMPARE(children.size(), 4);
    // A process that has ended has no stat file, which reads as empty. One that its parent has not
    // collected yet still has the file, with the state Z after the command's name in brackets, and
    // counts as ended too.
    for (const QByteArray &child : children) {
        const QString stat = QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(child));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QByteArray text = readAll(stat);
                         return text.isEmpty() || text.contains(") Z ");
                     },
                     10000),
                 child.constData());
    }
    // A new row since the alarm shows that neither the hanging command nor its end stopped the
    // scan.
    QVERIFY(QTest::qWaitFor([&] { return folder.rows() > rowsAtAlarm; }, kRowWaitMs));
    recorder.signal(SIGTERM);
    QCOMPARE(recorder.waitForExit(), 0);
    // Every later reading is above the limit as well, but the alarm has not ended in between and
    // so starts once. The command runs once with it and fails once.
    QCOMPARE(recorder.messages.count("Alarm started"), 1);
    QCOMPARE(recorder.messages.count("failed"), 1);
}

void TestRecord::notifiesTheServiceManager()
{
    Bench bench;
    QVERIFY2(bench.opened, qPrintable(bench.error));
    LogFolder &folder = bench.folder;
    NotifySocket manager(folder.filePath("notify"));
    QVERIFY(manager.isBound());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), folder.filePath("notify"));
    // 3000000 µs is 3 s, so the signs of life are due every 1.5 s, half the interval. The checks
    // at the end use that figure.
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("3000000"));
    // Taken before the program is started, so the recorder's own clockwork cannot have begun
    // earlier. The times measured from here can come out too long but not too short, as the check
    // on the earliest arrival needs.
    const auto started = std::chrono::steady_clock::now();
    RecorderProcess recorder(bench.settings(), environment);
    QVERIFY2(QTest::qWaitFor([&] { return manager.count("READY=1") == 1; }, 10000),
             recorder.messages.constData());
    // Ready only once the start block is in the files.
    QVERIFY(folder.data().startsWith("Start,oven 3, north\r\nDate,Time,"));
    // Two rows: one whole row-to-row period of the scan with the recorder's signs of life.
    QVERIFY(QTest::qWaitFor([&] { return folder.rows() >= 2; }, 2 * kRowWaitMs));
    recorder.signal(SIGTERM);
    QCOMPARE(recorder.waitForExit(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(manager.count("STOPPING=1"), 1, kRowWaitMs); // all the datagrams read
    // At most at half the interval asked for: the k-th sign of life came no sooner than k
    // half intervals after the recorder was started.
    qsizetype signs = 0;
    for (const auto &[message, at] : manager.received) {
        if (message != "WATCHDOG=1")
            continue;
        // `signs` is the number that came before this one. The first may come at once, the second
        // after 1.5 s and the third after 3 s. A datagram read late by a busy test only makes the
        // difference larger, so it cannot fail this check.
        QVERIFY2(
            at - started >= signs * 1500ms,
            qPrintable(QStringLiteral("sign of life %1 came after %2 ms")
                           .arg(signs)
                           .arg(std::chrono::duration_cast<std::chrono::milliseconds>(at - started)
                                    .count())));
        ++signs;
    }
    // And never as long apart as the interval: each row-to-row period, a chain of steps of
    // at most a second and the end-of-scan wait of 1.5 s, holds at least three, however
    // late the timers run.
    QVERIFY2(
        signs >= 3 * (folder.rows() - 1),
        qPrintable(QStringLiteral("%1 signs of life over %2 rows").arg(signs).arg(folder.rows())));
    // Checked again at the end: the rows and the stop have not brought a second READY=1.
    QCOMPARE(manager.count("READY=1"), 1);
}

// The window needs a QApplication, which this macro makes when the widgets library is linked. The
// guiless variant would give no more than an event loop.
QTEST_MAIN(TestRecord)
#include "tst_record.moc"
