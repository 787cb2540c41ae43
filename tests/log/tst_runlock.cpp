// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "FakeWindow.h"
#if defined(Q_OS_UNIX)
#include "Guards.h"
#endif
#include "SimulatedSerialPort.h"
#include "TestFiles.h"
#include "VirtualTime.h"
#include "core/Logger.h"
#include "log/FileCalls.h"
#include "log/LogFilesLock.h"
#include "log/LogWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#if defined(Q_OS_UNIX)
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString dataUnder(const QString &root)
{
    return root + QStringLiteral("/derider/data/8018.txt");
}

QString backupUnder(const QString &root)
{
    return root + QStringLiteral("/derider/backup/8018.bak");
}

// One logger, as in one window of its own, on the log files it is given.
struct Station {
    Station(const QString &dataPath, const QString &backupPath)
        : port(time)
        , logger(port, time, {dataPath, backupPath}, &window)
    {
        window.attach(logger);
        window.Form_Load();
        window.ranges[0] = QStringLiteral("Type K");
        time.setAfterEachFiring([this] { settleLog(); });
    }
    explicit Station(const QString &root)
        : Station(dataUnder(root), backupUnder(root))
    {}

    void click()
    {
        window.Command1_Click();
        settleLog();
    }
    void settleLog() { QVERIFY(logger.waitForLog()); }
    bool running() const { return logger.state().isRunning(); }
    bool scanOnce()
    {
        return time.advanceUntil([&] { return window.readingWrites >= 8; }, 60000);
    }

    // Start turned away: nothing in the window shows a run.
    void verifyStopped() const
    {
        QVERIFY(!running());
        QCOMPARE(port.opens, 0);
        QCOMPARE(window.buttonCaption, QStringLiteral("Start"));
        QVERIFY(window.nameEnabled);
        QVERIFY(window.status.isEmpty());
        QCOMPARE(time.armedCount(), 0);
    }

    VirtualTime time;
    FakeWindow window;
    SimulatedSerialPort port;
    Logger logger;
};

// A file's lines, with each row as "row", the header as "header" and the range line as
// "ranges": the shape of its blocks.
QStringList shapeOf(const QByteArray &file)
{
    QStringList shape;
    for (const QByteArray &line : file.split('\n')) {
        if (line.isEmpty())
            continue;
        if (isDataRow(line))
            shape << "row";
        else if (line.startsWith("Date,Time,"))
            shape << "header";
        else if (line.startsWith(",,"))
            shape << "ranges";
        else
            shape << QString::fromLocal8Bit(line.chopped(1));
    }
    return shape;
}

// Holds back the first operation of each writer it is installed in until go(), so that
// their holds begin together.
class StartingGate {
public:
    void install(LogWriter &writer)
    {
        writer.setBeforeEachOperation([this] {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_open; });
        });
    }
    void go()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

struct Snapshot {
    explicit Snapshot(const QStringList &paths)
    {
        for (const QString &path : paths)
            contents << readAll(path);
    }
    QList<QByteArray> contents;
};

} // namespace

class TestRunLock : public QObject {
    Q_OBJECT

private slots:
    void init();
    void secondLoggerOnHeldFiles_data();
    void secondLoggerOnHeldFiles();
    void otherFilesRunSideBySide();
    void holdEndsWithTheRun_data();
    void holdEndsWithTheRun();
    void killedLoggerDoesNotBlock();
    void killedBetweenTheTwoFiles_data();
    void lockFilesRemovedDuringTheRun();
    void lockFileCannotBeMade();
    void killedBetweenTheTwoFiles();
    void lockLeftBehind_data();
    void lockLeftBehind();
    void lockFileWritableByFolderWriters_data();
    void lockFileWritableByFolderWriters();
    void startRefusedForWhatStandsAtThePaths_data();
    void startRefusedForWhatStandsAtThePaths();
    void twoStartsAtOnce_data();
    void twoStartsAtOnce();
    void holdLostToAnotherLogger();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString root() const { return m_dir->path(); }
};

void TestRunLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestRunLock::secondLoggerOnHeldFiles_data()
{
    // How the second logger names its files, relative to the test folder; the first runs
    // on derider/data/8018.txt and derider/backup/8018.bak there.
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QStringList>("heldNamed"); // the files the message must name
    QTest::addColumn<QStringList>("notNamed");
    QTest::addColumn<bool>("linkData");  // own/data.txt a link to the first's backup file
    QTest::addColumn<bool>("hardLinks"); // hard/derider/...: hard links to the first's files

    const QString data = "derider/data/8018.txt", backup = "derider/backup/8018.bak";
    QTest::newRow("the same paths")
        << data << backup << QStringList{data, backup} << QStringList{} << false << false;
    QTest::newRow("the same files spelled with ..")
        << "derider/backup/../data/8018.txt"
        << "derider/data/../backup/8018.bak"
        << QStringList{"derider/backup/../data/8018.txt", "derider/data/../backup/8018.bak"}
        << QStringList{} << false << false;
#if defined(Q_OS_UNIX)
    QTest::newRow("another root through a symbolic link")
        << "link/derider/data/8018.txt"
        << "link/derider/backup/8018.bak"
        << QStringList{"link/derider/data/8018.txt", "link/derider/backup/8018.bak"}
        << QStringList{} << false << false;
    QTest::newRow("a data file linked to the first's backup file")
        << "own/data.txt"
        << "own/backup.bak" << QStringList{"own/data.txt"} << QStringList{"own/backup.bak"} << true
        << false;
    QTest::newRow("hard links to both files under another root")
        << "hard/derider/data/8018.txt"
        << "hard/derider/backup/8018.bak"
        << QStringList{"hard/derider/data/8018.txt", "hard/derider/backup/8018.bak"}
        << QStringList{} << false << true;
#endif
    QTest::newRow("only the backup file shared") << "own/data.txt" << backup << QStringList{backup}
                                                 << QStringList{"own/data.txt"} << false << false;
}

void TestRunLock::secondLoggerOnHeldFiles()
{
    QFETCH(QString, data);
    QFETCH(QString, backup);
    QFETCH(QStringList, heldNamed);
    QFETCH(QStringList, notNamed);
    QFETCH(bool, linkData);
    QFETCH(bool, hardLinks);
    QDir folder(root());
    QVERIFY(folder.mkpath("own"));
    QVERIFY(QFile::link(root(), folder.filePath("link")));
    if (linkData)
        QVERIFY(QFile::link(backupUnder(root()), folder.filePath("own/data.txt")));

    Station first(root());
    first.click();
    QVERIFY(first.running());
    QVERIFY(first.scanOnce());
#if defined(Q_OS_UNIX)
    if (hardLinks) {
        for (const QString &path : {data, backup}) {
            QVERIFY(folder.mkpath(QFileInfo(path).path()));
            QVERIFY(::link(QFile::encodeName(folder.filePath(path.mid(5))).constData(),
                           QFile::encodeName(folder.filePath(path)).constData())
                    == 0);
        }
    }
#endif

    const QStringList paths = {dataUnder(root()), backupUnder(root()), folder.filePath(data),
                               folder.filePath(backup)};
    const Snapshot before(paths);
    Station second(folder.filePath(data), folder.filePath(backup));
    second.click();
    second.verifyStopped();
    QCOMPARE(Snapshot(paths).contents, before.contents);

    QCOMPARE(second.window.problems.size(), 1);
    const QString message = second.window.problems.first();
    for (const QString &name : heldNamed)
        QVERIFY2(message.contains(QDir::toNativeSeparators(folder.filePath(name))),
                 qPrintable(message));
    for (const QString &name : notNamed)
        QVERIFY2(!message.contains(QDir::toNativeSeparators(folder.filePath(name))),
                 qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())),
             qPrintable(message));
    QVERIFY2(message.contains("Stop the run") && message.contains("close this window"),
             qPrintable(message));
    QVERIFY(first.running());
    QVERIFY(first.window.problems.isEmpty());

    // Once the first run is over, the second logger's Start goes ahead as usual.
    first.click();
    const QByteArray firstRun = readAll(dataUnder(root()));
    QVERIFY(firstRun.endsWith("Stop,test\r\n"));
    second.click();
    QVERIFY(second.running());
    QCOMPARE(second.window.problems.size(), 1);
    QVERIFY(second.scanOnce());
    second.click();
    const QByteArray after = readAll(backupUnder(root()));
    QVERIFY(after.startsWith(firstRun));
    QVERIFY2(after.mid(firstRun.size()).startsWith("Start,test\r\n"), after.constData());
    QVERIFY(after.endsWith("Stop,test\r\n"));
}

void TestRunLock::otherFilesRunSideBySide()
{
    Station com1(root() + "/one"), com2(root() + "/two");
    com1.click();
    com2.click();
    QVERIFY(com1.running());
    QVERIFY(com2.running());
    QVERIFY(com1.scanOnce());
    QVERIFY(com2.scanOnce());
    com1.click();
    com2.click();
    for (const Station *station : {&com1, &com2})
        QVERIFY2(station->window.problems.isEmpty(),
                 qPrintable(station->window.problems.join(' ')));
    for (const QString &sub : QStringList{"/one", "/two"}) {
        const QByteArray data = readAll(dataUnder(root() + sub));
        QVERIFY(data.startsWith("Start,test\r\n"));
        QVERIFY(data.endsWith("Stop,test\r\n"));
        QCOMPARE(readAll(backupUnder(root() + sub)), data);
    }
}

void TestRunLock::holdEndsWithTheRun_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("Stop") << "stop";
    QTest::newRow("the port cannot be opened") << "port fails";
    QTest::newRow("neither file can be written") << "files fail";
    QTest::newRow("the program ends during the run") << "program ends";
}

void TestRunLock::holdEndsWithTheRun()
{
    QFETCH(QString, ending);
    auto first = std::make_unique<Station>(root());
    if (ending == "port fails")
        first->port.failOpens("Cannot open Com1.");
    if (ending == "files fail") {
        // Folders that cannot be made: a file stands where each should be.
        writeAll(root() + "/derider", "not a folder");
    }
    first->click();
    if (ending == "stop") {
        QVERIFY(first->running());
        first->click();
    } else if (ending == "program ends") {
        QVERIFY(first->running());
        first.reset();
    }
    if (first)
        QVERIFY(!first->running());

    if (ending == "files fail")
        QVERIFY(QFile::remove(root() + "/derider"));
    QVERIFY(!QFile::exists(LogFilesLock::lockPathFor(dataUnder(root()))));
    QVERIFY(!QFile::exists(LogFilesLock::lockPathFor(backupUnder(root()))));
    Station next(root());
    next.click();
    QVERIFY2(next.running(), qPrintable(next.window.problems.join(' ')));
}

void TestRunLock::killedLoggerDoesNotBlock()
{
    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + "/run_child", {root()});
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
    QVERIFY(child.waitForReadyRead(30000));
    QCOMPARE(child.readLine(), QByteArray("running\n"));

    Station next(root());
    next.click();
    next.verifyStopped();
    QCOMPARE(next.window.problems.size(), 1);
    QVERIFY2(next.window.problems.first().contains(
                 QStringLiteral("process %1, run_child on this computer").arg(child.processId())),
             qPrintable(next.window.problems.first()));

    const QByteArray killedRun = readAll(dataUnder(root()));
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The lock file stays behind its killed process; the next Start takes it over.
    QVERIFY(QFile::exists(LogFilesLock::lockPathFor(dataUnder(root()))));
    next.click();
    QVERIFY2(next.running(), qPrintable(next.window.problems.join(' ')));
    QCOMPARE(next.window.problems.size(), 1);
    QVERIFY(next.scanOnce());
    next.click();
    const QByteArray data = readAll(dataUnder(root()));
    QVERIFY(!killedRun.contains("Stop,"));
    QVERIFY(data.startsWith(killedRun + "Start,test\r\n"));
    QCOMPARE(readAll(backupUnder(root())), data);
}

void TestRunLock::killedBetweenTheTwoFiles_data()
{
    // strace kills the logger as it opens the backup file for the nth time: after the data
    // file took the lines, before the backup file could.
    QTest::addColumn<bool>("earlierRun"); // both files hold a run already
    QTest::addColumn<int>("backupOpen");
    QTest::addColumn<int>("missing"); // the lines the backup file then lacks
    // The first open takes the lock on the file itself (made first, empty, when it is
    // new); with an earlier run the next two read the file's end: once to compare the two
    // files, once to see how its last line ends.
    QTest::newRow("between the files' start lines") << true << 4 << 3;
    QTest::newRow("between the files' first row") << true << 5 << 1;
    QTest::newRow("between the files' start lines, in new files") << false << 3 << 3;
    QTest::newRow("between the files' first row, in new files") << false << 4 << 1;
}

void TestRunLock::killedBetweenTheTwoFiles()
{
    QFETCH(bool, earlierRun);
    QFETCH(int, backupOpen);
    QFETCH(int, missing);
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/install-deps installs it)");
    const QByteArray earlier = earlierRun ? "Start,old\r\nStop,old\r\n" : "";
    if (earlierRun) {
        QVERIFY(QDir().mkpath(QFileInfo(dataUnder(root())).path()));
        QVERIFY(QDir().mkpath(QFileInfo(backupUnder(root())).path()));
        writeAll(dataUnder(root()), earlier);
        writeAll(backupUnder(root()), earlier);
    }

    QProcess child;
    child.start(strace,
                {"-f", "-qq", "-o", "/dev/null", "-P", backupUnder(root()), "-e", "trace=openat",
                 "-e", QStringLiteral("inject=openat:signal=KILL:when=%1").arg(backupOpen),
                 QCoreApplication::applicationDirPath() + "/run_child", root()});
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
    child.closeWriteChannel(); // a child that lived on would end at once
    QVERIFY(child.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    if (errors.contains("ptrace"))
        QSKIP(qPrintable("strace cannot trace here: " + errors));
    QVERIFY2(!child.readAllStandardOutput().contains("running"), qPrintable(errors));
    const QByteArray data = readAll(dataUnder(root()));
    const QByteArray backup = readAll(backupUnder(root()));
    QVERIFY(data.startsWith(backup));
    QCOMPARE(data.count('\n') - backup.count('\n'), qsizetype(missing));

    // The next logger's first append gives the backup file what it lacks, then both go on.
    Station next(root());
    next.click();
    QVERIFY2(next.running(), qPrintable(next.window.problems.join(' ')));
    QVERIFY(next.scanOnce());
    next.click();
    QCOMPARE(next.window.problems.size(), 1);
    const QString restored =
        QStringLiteral("%1 that only the data file %2 held %3 restored into "
                       "the backup file %4")
            .arg(missing == 1 ? "1 line" : QString("%1 lines").arg(missing),
                 QDir::toNativeSeparators(dataUnder(root())), missing == 1 ? "was" : "were",
                 QDir::toNativeSeparators(backupUnder(root())));
    QVERIFY2(next.window.problems.first().contains(restored),
             qPrintable(next.window.problems.first()));
    const QByteArray after = readAll(dataUnder(root()));
    QCOMPARE(readAll(backupUnder(root())), after);
    QVERIFY(after.startsWith(earlier + data.mid(earlier.size())));
    QCOMPARE(after.count("Start,test"), 2);
    QCOMPARE(after.count("Stop,test"), 1);
}

void TestRunLock::lockFilesRemovedDuringTheRun()
{
    Station first(root());
    first.click();
    QVERIFY(first.scanOnce());

    // The log folder goes, lock files and all; another logger starts on the same paths.
    QVERIFY(QDir(root() + "/derider").removeRecursively());
    Station second(root());
    second.window.name = "second";
    second.click();
    QVERIFY2(second.running(), qPrintable(second.window.problems.join(' ')));
    QVERIFY(second.scanOnce());

    first.window.readingWrites = 0;
    QVERIFY(first.scanOnce());
    QVERIFY2(first.window.problems.size() == 1, qPrintable(first.window.problems.join("\n")));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString message = first.window.problems.first();
    QVERIFY2(message.contains("another logger, process " + pid)
                 && message.contains("this logger is process " + pid)
                 && message.contains("writes nothing into the other logger's run"),
             qPrintable(message));
    QVERIFY(first.running());

    // The second run's block stays whole; the first's lines follow once it lets go.
    first.window.readingWrites = 0;
    QVERIFY(first.scanOnce());
    second.click();
    const QByteArray secondRun = readAll(dataUnder(root()));
    QVERIFY(secondRun.startsWith("Start,second\r\n"));
    QVERIFY(secondRun.endsWith("Stop,second\r\n"));
    QCOMPARE(secondRun.count("Start,"), 1);
    first.window.readingWrites = 0;
    QVERIFY(first.scanOnce());
    first.click();
    QCOMPARE(first.window.problems.size(), 2);
    QVERIFY2(first.window.problems[1].contains("let go of the log files: this run's start lines, "
                                               "again, and the 2 lines kept meanwhile were "
                                               "written"),
             qPrintable(first.window.problems[1]));

    const QByteArray data = readAll(dataUnder(root()));
    QCOMPARE(readAll(backupUnder(root())), data);
    QVERIFY(data.startsWith(secondRun));
    const QByteArray firstRun = data.mid(secondRun.size());
    QVERIFY2(firstRun.startsWith("Start,test\r\nDate,Time,"), firstRun.constData());
    QCOMPARE(dataRowsOf(firstRun).size(), 3); // the rows of the three scans after the removal
    QVERIFY(firstRun.endsWith("Stop,test\r\n"));
}

void TestRunLock::lockFileCannotBeMade()
{
    // A data file whose name leaves no room for the lock file's ".lock".
    const QString data = root() + "/derider/data/" + QString(251, 'd');
    Station station(data, backupUnder(root()));
    station.click();
    QVERIFY(station.running());
    QVERIFY(station.scanOnce());
    station.click();
    QCOMPARE(station.window.problems.size(), 1);
    const QString message = station.window.problems.first();
    QVERIFY2(message.contains("not fully protected against a second logger")
                 && message.contains(QDir::toNativeSeparators(LogFilesLock::lockPathFor(data)))
                 && message.contains("start no other logger on these files while this one "
                                     "logs into them")
                 && !message.contains("The run goes on"),
             qPrintable(message));
    QCOMPARE(readAll(backupUnder(root())), readAll(data));
}

void TestRunLock::lockLeftBehind_data()
{
    // A lock file found at Start, as another logger left it; written here without the
    // system lock that a live holder also keeps on it where the file system allows.
    // "a live process", "this process", "an ended process", "nobody", "nobody, locked": an
    // empty file that a live process holds the system lock on, as a logger does while it
    // writes its lock file
    QTest::addColumn<QString>("owner");
    // "this computer", "before a restart", "another", "unknown boot": a lock file that does
    // not name its boot, as one written where /proc shows a process only its own
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("ageDays");
    QTest::addColumn<bool>("held");
    QTest::newRow("a living run's lock, days old") << "a live process"
                                                   << "this computer" << 3 << true;
    QTest::newRow("a killed run's lock") << "an ended process"
                                         << "this computer" << 0 << false;
    QTest::newRow("a lock from before a restart") << "this process"
                                                  << "before a restart" << 0 << false;
    QTest::newRow("a live process's number from before a restart")
        << "a live process"
        << "before a restart" << 0 << false;
    QTest::newRow("this process's number, not held by it") << "this process"
                                                           << "this computer" << 0 << false;
#if defined(Q_OS_UNIX)
    QTest::newRow("a live process's number, boot not named, not held")
        << "a live process"
        << "unknown boot" << 0 << false;
    QTest::newRow("a live process's number, boot not named, held")
        << "a live process, locked"
        << "unknown boot" << 0 << true;
#endif
    QTest::newRow("another computer's lock, days old") << "this process"
                                                       << "another" << 3 << true;
    QTest::newRow("an empty lock file left by a killed logger") << "nobody"
                                                                << "this computer" << 3 << false;
#if defined(Q_OS_UNIX)
    QTest::newRow("an empty lock file a live logger is writing") << "nobody, locked"
                                                                 << "this computer" << 0 << true;
#endif
}

void TestRunLock::lockLeftBehind()
{
    QFETCH(QString, owner);
    QFETCH(QString, host);
    QFETCH(int, ageDays);
    QFETCH(bool, held);

    qint64 pid = QCoreApplication::applicationPid();
    QProcess live; // a process that is not a logger, whose number the lock file names
    if (owner.startsWith("a live process")) {
        live.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(live.waitForStarted(10000));
        pid = live.processId();
    }
    const auto endLive = qScopeGuard([&live] {
        live.kill();
        live.waitForFinished(10000);
    });
    if (owner == "an ended process") {
        QProcess ended;
        ended.start(QCoreApplication::applicationDirPath() + "/run_child", {});
        QVERIFY(ended.waitForStarted(10000));
        pid = ended.processId();
        QVERIFY(ended.waitForFinished(10000));
    }
    QByteArray hostName = QSysInfo::machineHostName().toUtf8();
    QByteArray hostId = QSysInfo::machineUniqueId(), bootId = QSysInfo::bootUniqueId();
    if (host == "before a restart")
        bootId = "an-earlier-boot";
    if (host == "unknown boot")
        bootId.clear();
    if (host == "another")
        hostName = "lab-pc-2", hostId = "another-machine";

    const QString lockPath = LogFilesLock::lockPathFor(dataUnder(root()));
    QVERIFY(QDir().mkpath(QFileInfo(lockPath).path()));
    QFile lock(lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    if (!owner.startsWith("nobody"))
        lock.write(QByteArray::number(pid) + '\n'
                   + (live.processId() > 0 ? QByteArray("sleep")
                                           : QCoreApplication::applicationName().toUtf8())
                   + '\n' + hostName + '\n' + hostId + '\n' + bootId + '\n');
    QVERIFY(lock.flush()); // before the time is set, or the write sets it again
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-ageDays),
                             QFileDevice::FileModificationTime));
    lock.close();
#if defined(Q_OS_UNIX)
    QFile writing(lockPath);
    if (owner.endsWith(", locked")) {
        QVERIFY(writing.open(QIODevice::ReadOnly));
        QVERIFY(::flock(writing.handle(), LOCK_EX | LOCK_NB) == 0);
    }
#endif

    Station next(root());
    next.click();
    if (!held) {
        QVERIFY2(next.running(), qPrintable(next.window.problems.join(' ')));
        // Taken over without a word when the lock's process has ended in this start of the
        // computer, as after a crash, or its file names none; any other is told.
        if (owner == "an ended process" || owner == "nobody") {
            QCOMPARE(next.window.problems, QStringList{});
        } else {
            QCOMPARE(next.window.problems.size(), 1);
            const QString told = next.window.problems.first();
            QVERIFY2(told.startsWith(QStringLiteral("This logger took over the lock file %1, "
                                                    "which process %2 (")
                                         .arg(QDir::toNativeSeparators(lockPath))
                                         .arg(pid))
                         && told.endsWith(": no running logger holds it."),
                     qPrintable(told));
            QVERIFY2(told.contains(host == "before a restart"
                                       ? "before this computer last started"
                                       : (owner == "this process" ? "this logger's own"
                                                                  : "does not name")),
                     qPrintable(told));
        }
        // The lock file now names this process, its program and this boot.
        const QList<QByteArray> lines = readAll(lockPath).split('\n');
        QCOMPARE(lines.value(0), QByteArray::number(QCoreApplication::applicationPid()));
        QVERIFY(!lines.value(1).isEmpty());
        QCOMPARE(lines.value(4), QSysInfo::bootUniqueId());
        return;
    }
    next.verifyStopped();
    QCOMPARE(next.window.problems.size(), 1);
    const QString message = next.window.problems.first();
    if (owner.startsWith("nobody")) {
        QVERIFY2(message.contains("delete that file")
                     && message.contains(QDir::toNativeSeparators(lockPath)),
                 qPrintable(message));
    } else {
        QVERIFY2(message.contains(QStringLiteral("process %1").arg(pid)), qPrintable(message));
    }
    if (host == "another") {
        QVERIFY2(message.contains("on the computer lab-pc-2")
                     && message.contains("delete " + QDir::toNativeSeparators(lockPath)),
                 qPrintable(message));
    }
}

void TestRunLock::lockFileWritableByFolderWriters_data()
{
    // Taking over a killed logger's lock means opening the lock file for writing: whoever
    // may write the folder's files may do it, whoever made the lock.
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("lockMode");
    QTest::newRow("the owner's folder") << 0755 << 0644;
    QTest::newRow("a group's folder") << 0775 << 0664;
    QTest::newRow("everyone's folder") << 0777 << 0666;
}

void TestRunLock::lockFileWritableByFolderWriters()
{
#if defined(Q_OS_UNIX)
    QFETCH(int, folderMode);
    QFETCH(int, lockMode);
    const QString folder = root() + "/derider/data";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

    LogFilesLock hold;
    QVERIFY(hold.acquire(dataUnder(root()), backupUnder(root())));
    struct stat info {};
    QVERIFY(
        ::stat(QFile::encodeName(LogFilesLock::lockPathFor(dataUnder(root()))).constData(), &info)
        == 0);
    QCOMPARE(int(info.st_mode & 0777), lockMode);
#else
    QSKIP("file modes are a POSIX matter");
#endif
}

void TestRunLock::startRefusedForWhatStandsAtThePaths_data()
{
    // What the test puts at the paths before Start, under the test folder; both files hold
    // an earlier run unless the backup path is taken by something else.
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QStringList>("told"); // texts the one message must hold
    const QString data = "derider/data/8018.txt", backup = "derider/backup/8018.bak";
    QTest::newRow("the backup file a hard link to the data file")
        << "hard link"
        << QStringList{"are one file (the two paths are hard links to it)",
                       "every line would go into it twice", "Nothing was written"};
    QTest::newRow("the backup file a symbolic link to the data file")
        << "symbolic link"
        << QStringList{"are one file (the backup path is a symbolic link to the data file)"};
    QTest::newRow("a named pipe at the data path")
        << "fifo"
        << QStringList{"the data file %1 is a named pipe (FIFO), not a file", "Move it away"};
    QTest::newRow("a folder at the backup path")
        << "folder" << QStringList{"the backup file %2 is a folder, not a file"};
    QTest::newRow("a device at the backup path")
        << "device" << QStringList{"the backup file %2 is a device, not a file"};
}

void TestRunLock::startRefusedForWhatStandsAtThePaths()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, setUp);
    QFETCH(QStringList, told);
    const QString data = dataUnder(root()), backup = backupUnder(root());
    QVERIFY(QDir().mkpath(QFileInfo(data).path()) && QDir().mkpath(QFileInfo(backup).path()));
    const QByteArray earlier = "Start,old\r\nStop,old\r\n";
    writeAll(data, earlier);
    if (setUp == "hard link")
        QVERIFY(::link(QFile::encodeName(data).constData(), QFile::encodeName(backup).constData())
                == 0);
    else if (setUp == "symbolic link")
        QVERIFY(QFile::link(data, backup));
    else if (setUp == "folder")
        QVERIFY(QDir().mkpath(backup));
    else if (setUp == "device")
        QVERIFY(QFile::link("/dev/null", backup));
    else
        writeAll(backup, earlier);
    if (setUp == "fifo") {
        QVERIFY(QFile::remove(data));
        QVERIFY(::mkfifo(QFile::encodeName(data).constData(), 0644) == 0);
    }

    Station station(root());
    station.click(); // a named pipe with no reader would hold a writer that opened it
    station.verifyStopped();
    QCOMPARE(station.window.problems.size(), 1);
    const QString message = station.window.problems.first();
    QVERIFY2(message.startsWith("The run was not started: "), qPrintable(message));
    for (const QString &text : told)
        QVERIFY2(message.contains(QString(text).replace("%1", data).replace("%2", backup)),
                 qPrintable(message));
    if (setUp != "fifo")
        QCOMPARE(readAll(data), earlier);
    if (setUp == "device" || setUp == "folder")
        QVERIFY(!QFile::exists(LogFilesLock::lockPathFor(data)));
#else
    QSKIP("named pipes, devices and hard links are POSIX matters here");
#endif
}

void TestRunLock::twoStartsAtOnce_data()
{
    // How the second writer names the files the first writes to.
    QTest::addColumn<QString>("spelling");
    QTest::newRow("the same paths, files not made yet") << "same";
    QTest::newRow("the data and backup paths swapped") << "swapped";
#if defined(Q_OS_UNIX)
    QTest::newRow("hard links under another root") << "hard links";
#endif
}

void TestRunLock::twoStartsAtOnce()
{
    QFETCH(QString, spelling);
    // Two writers, each on a thread of its own, begin their holds together, round after
    // round: always exactly one holds the files, and the other is told who does.
    for (int round = 0; round < 12; ++round) {
        const QString a = QStringLiteral("%1/%2/a").arg(root()).arg(round);
        const QString b = QStringLiteral("%1/%2/b").arg(root()).arg(round);
        QString dataB = dataUnder(a), backupB = backupUnder(a);
        if (spelling == "swapped")
            std::swap(dataB, backupB);
        if (spelling != "same") {
            for (const QString &path : {dataUnder(a), backupUnder(a)}) {
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                writeAll(path, "Start,old\r\nStop,old\r\n");
            }
        }
#if defined(Q_OS_UNIX)
        if (spelling == "hard links") {
            dataB = dataUnder(b);
            backupB = backupUnder(b);
            for (const auto &[from, to] :
                 {std::pair{dataUnder(a), dataB}, {backupUnder(a), backupB}}) {
                QVERIFY(QDir().mkpath(QFileInfo(to).path()));
                QVERIFY(
                    ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
                    == 0);
            }
        }
#endif
        LogWriter first(dataUnder(a), backupUnder(a)), second(dataB, backupB);
        StartingGate gate;
        gate.install(first);
        gate.install(second);
        QStringList problems;
        int held = 0;
        for (LogWriter *writer : {&first, &second}) {
            connect(writer, &LogWriter::done, this, [&](const LogWriter::Outcome &outcome) {
                held += outcome.held ? 1 : 0;
                if (!outcome.held)
                    problems << outcome.holdProblem;
            });
            writer->holdFiles();
        }
        gate.go();
        QVERIFY(first.waitUntilDone(std::chrono::seconds(10)));
        QVERIFY(second.waitUntilDone(std::chrono::seconds(10)));
        QCOMPARE(held, 1);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains("another logger is running on")
                     && problems[0].contains(
                         QStringLiteral("process %1").arg(QCoreApplication::applicationPid())),
                 qPrintable(problems[0]));
    }
}

void TestRunLock::holdLostToAnotherLogger()
{
#if defined(Q_OS_UNIX)
    // The first logger cannot lock the files themselves during its Start and first row (the
    // system has no locks left); a second logger then starts on hard links to the same files under
    // another root, where the lock files are its own.
    const QString rootA = root() + "/a", rootB = root() + "/b";
    fileCalls().flock = [](int, int) {
        errno = ENOLCK;
        return -1;
    };
    Station first(rootA);
    first.click();
    QVERIFY(first.running());
    QVERIFY(first.scanOnce());
    fileCalls() = systemFileCalls();
    for (const auto &[from, to] : {std::pair{dataUnder(rootA), dataUnder(rootB)},
                                   {backupUnder(rootA), backupUnder(rootB)}}) {
        QVERIFY(QDir().mkpath(QFileInfo(to).path()));
        QVERIFY(::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
                == 0);
    }
    Station second(rootB);
    second.window.name = "second";
    second.click();
    QVERIFY2(second.running(), qPrintable(second.window.problems.join(' ')));
    QVERIFY(second.scanOnce());
    first.window.readingWrites = 0;
    QVERIFY(first.scanOnce()); // kept: the other logger's run is in the files
    {
        // Were the program to end now, the kept lines would be shown whole, after the start
        // lines they need.
        const StandardErrorCapture errors;
        // For each file the run's start lines, owed again, and the row: as many as are told.
        QCOMPARE(first.logger.flushKeptLines(), 8);
        const QByteArray told = errors.text();
        QVERIFY2(told.startsWith("tc8018: 4 lines could not be written to the data file "
                                 + QFile::encodeName(dataUnder(rootA)) + ": another logger")
                     && told.contains("as they would have stood in it:\nStart,test\nDate,Time,"),
                 told.constData());
        QVERIFY2(told.contains("4 lines could not be written to the backup file "
                               + QFile::encodeName(backupUnder(rootA))),
                 told.constData());
        QCOMPARE(dataRowsOf(told).size(), 2);
    }
    second.click();
    first.window.readingWrites = 0;
    QVERIFY(first.scanOnce()); // the other let go: the kept row and this one go in
    first.click();

    // No row of the first run outside a block of its own, none in the second's block.
    const QStringList shape = shapeOf(readAll(dataUnder(rootA)));
    QCOMPARE(shape, (QStringList{"Start,test", "header", "ranges", "row",                  //
                                 "Start,second", "header", "ranges", "row", "Stop,second", //
                                 "Start,test", "header", "ranges", "row", "row", "Stop,test"}));
    QCOMPARE(readAll(backupUnder(rootA)), readAll(dataUnder(rootA)));

    const QStringList &told = first.window.problems;
    QCOMPARE(told.size(), 3);
    QVERIFY2(told[0].contains("not fully protected")
                 && told[0].contains("cannot be locked (No locks available)"),
             qPrintable(told[0]));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QVERIFY2(told[1].startsWith("This run lost its hold on the log files (the file ")
                 && told[1].contains(" could not be locked at Start), and another logger, "
                                     "process "
                                     + pid)
                 && told[1].contains("written after a new start block of its own"),
             qPrintable(told[1]));
    QVERIFY2(told[2].contains("this run's start lines, again, and the 1 line kept meanwhile "
                              "were written"),
             qPrintable(told[2]));
    QVERIFY(second.window.problems.isEmpty());
#else
    QSKIP("hard links and the injected system calls are POSIX matters here");
#endif
}

QTEST_GUILESS_MAIN(TestRunLock)
#include "tst_runlock.moc"
