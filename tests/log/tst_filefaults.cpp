// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "FakeWindow.h"
#include "TestFiles.h"
#include "core/RunLog.h"
#include "log/FileCalls.h"
#include "log/LogFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One system call on the data file made to fail: the nth call of its kind during one
// operation of the run.
struct Fault {
    // Compared as text with the name each injected function passes to due(), so a misspelt name
    // would never match and the call would go through.
    QByteArray call; // "open", "write", "pread", "fdatasync", "ftruncate", "fstat", "stat", "close"
    // The number is the test's own count of steps. In the first test operation 3 is the row of
    // 10:02 with the stop line; where whole runs are written, 0 and 1 are the first and the second
    // run.
    int operation;   // 0 the start lines, 1 the row of 10:00, 2 the row of 10:01
    // Counted from 1 and afresh in each operation, so a retry or a repair in the same operation is
    // reached with 2.
    int nth = 1;
    int error = EIO;
    // Below zero the write fails with error and nothing reaches the file. Otherwise it is a short
    // write that succeeds, and error is not used.
    qint64 written = -1; // for write: let this many bytes through and report them
};

} // namespace

// Makes a list of faults usable as a column of the test tables. The macro has to stand at global
// scope, so the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(QList<Fault>)

namespace {

// The system calls, with the faults of one table row applied to the data file's calls.
struct Injector {
    // The replacement calls are static and have no object of their own, so they find the faults
    // and counters through this pointer.
    static Injector *active;
    // Compared byte for byte with the name given to open and stat, so it must be in the file
    // system's encoding, as QFile::encodeName returns it.
    QByteArray path;
    QList<Fault> faults;
    int operation = 0;
    std::map<QByteArray, int> counts; // calls of each kind in this operation
    // Descriptors now open on the data file. Being present is what counts, not the bool. An entry
    // goes at close, because the system may hand the same number to the backup file next.
    std::map<int, bool> dataFds;

    // The fault due for this call, if any; counts it.
    const Fault *due(const char *call, bool onData)
    {
        // Calls on other files are not counted, so what the writer does with the backup file
        // cannot shift which data file call is the nth.
        if (!onData)
            return nullptr;
        // Every data file call counts, whether or not a fault is due. A new key starts at 0, which
        // makes the first call number 1.
        const int n = ++counts[call];
        for (const Fault &fault : faults)
            if (fault.call == call && fault.operation == operation && fault.nth == n)
                return &fault;
        return nullptr;
    }
    bool onFd(int fd) const { return dataFds.count(fd) != 0; }
    // The counters have no lock and the calls come from the writer's thread, so the writer must
    // have finished its work before this is called.
    void nextOperation()
    {
        ++operation;
        counts.clear();
    }

    // Fails the way a system call does, with -1 and errno set; the template serves both int and
    // ssize_t results.
    template <typename Result> static Result fail(int error)
    {
        errno = error;
        return Result(-1);
    }

    static int open(const char *name, int flags, mode_t mode)
    {
        const bool data = active->path == name;
        if (const Fault *fault = active->due("open", data))
            return fail<int>(fault->error);
        const int fd = systemFileCalls().open(name, flags, mode);
        // A descriptor is noted after a successful open of the data file, and from then on the
        // calls that take a descriptor can tell the two files apart.
        if (fd >= 0 && data)
            active->dataFds[fd] = true;
        return fd;
    }
    static ssize_t write(int fd, const void *bytes, size_t size)
    {
        if (const Fault *fault = active->due("write", active->onFd(fd))) {
            if (fault->written < 0)
                return fail<ssize_t>(fault->error);
            // The bytes let through really go into the file and their number is returned, so the
            // writer sees a true short write. The min keeps a smaller request from being read past
            // its end.
            return systemFileCalls().write(fd, bytes, std::min(size, size_t(fault->written)));
        }
        return systemFileCalls().write(fd, bytes, size);
    }
    static ssize_t pread(int fd, void *bytes, size_t size, off_t offset)
    {
        if (const Fault *fault = active->due("pread", active->onFd(fd)))
            return fail<ssize_t>(fault->error);
        return systemFileCalls().pread(fd, bytes, size, offset);
    }
    static int fdatasync(int fd)
    {
        // The real sync is skipped, but the bytes written before it are still in the file. That is
        // how a row reported as failed can turn out to be there after all.
        if (const Fault *fault = active->due("fdatasync", active->onFd(fd)))
            return fail<int>(fault->error);
        return systemFileCalls().fdatasync(fd);
    }
    static int ftruncate(int fd, off_t size)
    {
        if (const Fault *fault = active->due("ftruncate", active->onFd(fd)))
            return fail<int>(fault->error);
        return systemFileCalls().ftruncate(fd, size);
    }
    static int fstat(int fd, struct stat *info)
    {
        if (const Fault *fault = active->due("fstat", active->onFd(fd)))
            return fail<int>(fault->error);
        return systemFileCalls().fstat(fd, info);
    }
    static int stat(const char *name, struct stat *info)
    {
        // This call has a name and no descriptor, so the data file is recognised by its path.
        if (const Fault *fault = active->due("stat", active->path == name))
            return fail<int>(fault->error);
        return systemFileCalls().stat(name, info);
    }
    static int close(int fd)
    {
        // Looked up before the descriptor is erased, since onFd() would no longer know it
        // afterwards.
        const Fault *fault = active->due("close", active->onFd(fd));
        active->dataFds.erase(fd);
        // The real close runs even when a fault is due, so no descriptor leaks; errno is set after
        // it, where the real call can no longer change it.
        const int result = systemFileCalls().close(fd);
        return fault ? fail<int>(fault->error) : result;
    }
    // The argument is flock's own lock operation, not the injector's step counter of the same
    // name.
    static int flock(int fd, int operation)
    {
        if (const Fault *fault = active->due("flock", active->onFd(fd)))
            return fail<int>(fault->error);
        return systemFileCalls().flock(fd, operation);
    }
};

Injector *Injector::active = nullptr;

// Puts the injector's calls in place for the life of a test.
struct InjectedCalls {
    explicit InjectedCalls(Injector &injector)
    {
        // Set before the table is switched, because the replacements use it without a check. The
        // destructor goes the other way round: first the system's calls return, then the pointer
        // is cleared.
        Injector::active = &injector;
        // Filled by position, so the functions must stand in the order of the table's fields.
        fileCalls() = {Injector::open,      Injector::write,     Injector::pread,
                       Injector::fdatasync, Injector::ftruncate, Injector::fstat,
                       Injector::stat,      Injector::close,     Injector::flock};
    }
    ~InjectedCalls()
    {
        fileCalls() = systemFileCalls();
        Injector::active = nullptr;
    }
};

} // namespace

// The log writer with chosen system calls failing: whatever fails, and whatever the repair
// of that failure runs into, both files end with every line whole and once, and the
// operator is told what really happened.
class TestFileFaults : public QObject {
    Q_OBJECT
private slots:
    void faultsAndTheirRepair_data();
    void faultsAndTheirRepair();
    void cutInPlaceDuringTheRun_data();
    void cutInPlaceDuringTheRun();
    void comparisonThatCannotRead_data();
    void comparisonThatCannotRead();
};

namespace {

// The three lines a Start writes for the name "test" with Type K on the first channel: 12, 51 and
// 73 bytes, 136 in all.
const QByteArray kBlock = "Start,test\r\n"
                          "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                          ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                          "Not Used\r\n";
// A row is 33 bytes: 16 for date and time, a comma, 7 for the reading, 7 commas for the empty
// channels, then CR and LF. The byte counts in the fault tables rest on this.
const QByteArray kRow0 = "12/18/2026,10:00,+0025.0,,,,,,,\r\n";
const QByteArray kRow1 = "12/18/2026,10:01,+0025.1,,,,,,,\r\n";
const QByteArray kRow2 = "12/18/2026,10:02,+0025.2,,,,,,,\r\n";

// A data file and a backup file in a fresh folder, with a run log on them.
struct TwoFiles {
    TwoFiles()
    {
        // The log was already built from state when this body runs, so it has to take the file
        // names from there when it writes, not when it is made.
        state.DataFile = dir.filePath("data/8018.txt");
        state.BackupFile = dir.filePath("backup/8018.bak");
        QDir().mkpath(dir.filePath("data"));
        QDir().mkpath(dir.filePath("backup"));
    }
    bool written() { return log.waitForFiles(std::chrono::seconds(10)); }

    // The order of the members matters: the log is made last, from state and window, and is
    // destroyed first, while both still exist.
    QTemporaryDir dir;
    LoggerState state;
    FakeWindow window;
    RunLog log{state, window.notices()};
};

} // namespace

void TestFileFaults::faultsAndTheirRepair_data()
{
    QTest::addColumn<QByteArray>("before"); // what both files held before this program run
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<QStringList>("told"); // a text in each message shown, in order
    QTest::addColumn<QByteArray>("piece"); // a cut-off piece ended as a line of the data file

    const QString failed = "Cannot write to the data file";
    // Expected when the whole row of 10:00 stayed in the file although its write had been reported
    // as failed; writing it again would put it there twice.
    const QString found10 = "the line \"12/18/2026,10:00,+0025.0,,,,,,,\", whose write had been "
                            "reported as failed, was in the file after all and was not written "
                            "again";
    QTest::newRow("a sync fails and so does the cut-back")
        << QByteArray() << QList<Fault>{{"fdatasync", 1}, {"ftruncate", 1}}
        << QStringList{failed, found10} << QByteArray();
    QTest::newRow("a sync fails and the size cannot be read, so no cut-back")
        << QByteArray() << QList<Fault>{{"fstat", 1}, {"fdatasync", 1}}
        << QStringList{failed, found10} << QByteArray();
    // The failed stat keeps the row of 10:01 out as well, so the repair waits for the row of
    // 10:02. The second failure brings no message of its own.
    QTest::newRow("a sync fails, the cut-back fails, and the next look fails too")
        << QByteArray() << QList<Fault>{{"fdatasync", 1}, {"ftruncate", 1}, {"stat", 2, 1}}
        << QStringList{failed, "can be written again: " + found10} << QByteArray();
    // The first write lets 10 bytes through, exactly "12/18/2026", and the write of the rest
    // fails. The piece is cut away at the next row, and the row of 10:00 goes in whole before it.
    QTest::newRow("a short write, a failed write, a failed cut-back")
        << QByteArray() << QList<Fault>{{"write", 1, 1, EIO, 10}, {"write", 1, 2}, {"ftruncate", 1}}
        << QStringList{failed, "a cut-off piece of a line at its end was removed; the 1 line it "
                               "missed was written to it late, in order"}
        << QByteArray();
    // Cutting fails in the row's own operation and again in the next, so the 10 bytes stay. They
    // get a line end of their own, and the full row of 10:00 follows them.
    QTest::newRow("a cut-off piece that cannot be cut away either")
        << QByteArray()
        << QList<Fault>{{"write", 1, 1, EIO, 10},
                        {"write", 1, 2},
                        {"ftruncate", 1},
                        {"ftruncate", 2}}
        << QStringList{failed, "could not be removed and was ended as a line of its own; the 1 "
                               "line it missed was written to it late"}
        << QByteArray("12/18/2026\r\n");
    // 32 of the row's 33 bytes are in, with just the LF lacking. Nothing of the reading is lost,
    // so the row counts as found and no separate piece is expected in the file.
    QTest::newRow("a row cut between its CR and its LF")
        << QByteArray()
        << QList<Fault>{{"write", 1, 1, EIO, 32},
                        {"write", 1, 2},
                        {"ftruncate", 1},
                        {"ftruncate", 2}}
        << QStringList{failed, "can be written again: " + found10} << QByteArray();
    // The sync has already put the row on disk, so an error from close means no lost line: no
    // message is expected and nothing may be written twice.
    QTest::newRow("close reports an I/O error after a good sync")
        << QByteArray() << QList<Fault>{{"close", 1}} << QStringList{} << QByteArray();
    QTest::newRow("close interrupted after a good sync")
        << QByteArray() << QList<Fault>{{"close", 1, 1, EINTR}} << QStringList{} << QByteArray();
    // The interrupted calls of the row of 10:00 pass on a second try, without a message. For the
    // row of 10:01 the sync truly fails, but the interrupted cut-back succeeds when repeated, so
    // the row is gone from the file and is written late rather than found.
    QTest::newRow("open, write, sync and cut-back interrupted")
        << QByteArray()
        << QList<Fault>{{"open", 1, 1, EINTR},
                        {"write", 1, 1, EINTR},
                        {"fdatasync", 1, 1, EINTR},
                        {"fdatasync", 2, 1, EIO},
                        {"ftruncate", 2, 1, EINTR}}
        << QStringList{failed, "the 1 line it missed was written to it late"} << QByteArray();
    // Before the first append the two files' ends are compared: the second look is the
    // data file's own.
    QTest::newRow("the end of a torn file cannot be read before the first append")
        << QByteArray("Start,old\r\n12/18/2026,08:59,+00") << QList<Fault>{{"pread", 0, 2}}
        << QStringList{failed + " %1: cannot read how the file ends",
                       "the 3 lines it missed were written to it late"}
        << QByteArray();
    // Nothing of operation 0 reaches the data file, so its three start lines wait and go in ahead
    // of the row of 10:00. The %1 is filled in by the test, which knows the file's name.
    QTest::newRow("the end of a whole file cannot be looked at before the first append")
        << QByteArray("Start,old\r\nStop,old\r\n") << QList<Fault>{{"stat", 0, 2}}
        << QStringList{failed + " %1: cannot look at the file",
                       "the 3 lines it missed were written to it late"}
        << QByteArray();
}

void TestFileFaults::faultsAndTheirRepair()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<Fault>, faults);
    QFETCH(QStringList, told);
    QFETCH(QByteArray, piece);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LoggerState state;
    state.DataFile = dir.filePath("data/8018.txt");
    state.BackupFile = dir.filePath("backup/8018.bak");
    // With nothing to begin with, neither the files nor their folders exist, and the log has to
    // create them itself.
    if (!before.isEmpty()) {
        QVERIFY(QDir().mkpath(dir.filePath("data")) && QDir().mkpath(dir.filePath("backup")));
        writeAll(state.DataFile, before);
        writeAll(state.BackupFile, before);
    }
    FakeWindow window;
    RunLog log(state, window.notices());

    Injector injector;
    injector.path = QFile::encodeName(state.DataFile);
    injector.faults = faults;
    {
        // The inner block ends the injection before the files are read back and before the log is
        // destroyed, so both happen with the system's own calls.
        InjectedCalls injected(injector);
        // Each operation done on the writer's thread before the faults move on.
        const auto written = [&log] { return log.waitForFiles(std::chrono::seconds(10)); };
        log.appendStartBlock("test", typeKRanges());
        QVERIFY(written());
        injector.nextOperation();
        log.appendDataRow({2026, 12, 18, 10, 0}, firstChannelValues("+0025.0"));
        QVERIFY(written());
        injector.nextOperation();
        log.appendDataRow({2026, 12, 18, 10, 1}, firstChannelValues("+0025.1"));
        QVERIFY(written());
        injector.nextOperation();
        // Row and stop line make up operation 3, for which the table has no fault, so whatever is
        // still waiting can be repaired here.
        log.appendDataRow({2026, 12, 18, 10, 2}, firstChannelValues("+0025.2"));
        log.appendStopLine("test");
        QVERIFY(written());
    }

    const QByteArray backup = readAll(state.BackupFile);
    // The backup file had no faults and serves as the model: the data file must equal it, but for
    // a cut-off piece standing right before the row of 10:00. The backup itself is checked against
    // the full text below.
    QByteArray expected = backup;
    if (!piece.isEmpty())
        expected.insert(expected.indexOf("12/18/2026,10:00"), piece);
    QCOMPARE(readAll(state.DataFile), expected);
    const QByteArray run = "Start,test\r\n"
                           "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                           ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                           "Not Used\r\n"
                           "12/18/2026,10:00,+0025.0,,,,,,,\r\n"
                           "12/18/2026,10:01,+0025.1,,,,,,,\r\n"
                           "12/18/2026,10:02,+0025.2,,,,,,,\r\n"
                           "Stop,test\r\n";
    // An old file torn in mid-line gets a line end before the new run starts, so "08:59,+00" stays
    // as a line of its own; a whole or empty one is left as it was.
    const QByteArray ended = before.isEmpty() || before.endsWith("\r\n") ? before : before + "\r\n";
    QCOMPARE(backup, ended + run);

    // The exact number matters as much as the texts: a repair that told the operator about one
    // fault twice would fail here.
    QCOMPARE(window.problems.size(), told.size());
    for (int i = 0; i < told.size(); ++i) {
        const QString text = told[i].contains("%1")
                                 ? told[i].arg(QDir::toNativeSeparators(state.DataFile))
                                 : told[i];
        QVERIFY2(window.problems[i].contains(text), qPrintable(window.problems[i]));
        // The system's text for EINTR must not reach the operator, because an interrupted call is
        // to be repeated and not reported.
        QVERIFY2(!window.problems[i].contains("Interrupted"), qPrintable(window.problems[i]));
    }
}

void TestFileFaults::cutInPlaceDuringTheRun_data()
{
    // Another program cuts the data file in place to `cutTo` bytes after the row of 10:01;
    // the row of 10:02 and the stop line come next.
    QTest::addColumn<qint64>("cutTo");
    QTest::addColumn<QList<Fault>>("faults"); // during the row of 10:02 (operation 3)
    QTest::addColumn<QByteArray>("kept");     // what the data file keeps of its start
    QTest::addColumn<QStringList>("told");    // texts of the one message
    // The sizes are filled in here through %1 and %2, while the file's name is known to the test
    // alone; @data keeps its place without taking part in the numbering.
    const QString cut = "The data file @data was cut short in place during the run, from %1 "
                        "to %2 bytes, by another program: the run's start lines went into it "
                        "again before its next line.";
    // With a block of 136 bytes and rows of 33, the first row ends at 169 and the file holds 202
    // bytes when it is cut.
    const qint64 rowEnd = kBlock.size() + kRow0.size(), size = rowEnd + kRow1.size();
    QTest::newRow("emptied") << qint64(0) << QList<Fault>{} << QByteArray()
                             << QStringList{QString("The data file @data was emptied in "
                                                    "place during the run (it had held %1 "
                                                    "bytes)")
                                                .arg(size)};
    QTest::newRow("cut at the end of a row")
        << rowEnd << QList<Fault>{} << kBlock + kRow0
        << QStringList{cut.arg(size).arg(rowEnd), "only in the backup file"};
    // Cut to 189 bytes, the file ends with "12/18/2026,10:01,+00". That piece has to go, so what
    // is kept ends with the row of 10:00.
    QTest::newRow("cut in the middle of a row")
        << rowEnd + 20 << QList<Fault>{} << kBlock + kRow0
        << QStringList{cut.arg(size).arg(rowEnd + 20),
                       "The piece of a row that the cut left at its end was removed."};
    // The writer's own ftruncate fails in operation 3, so the 20 bytes stay and are closed with a
    // line end, to keep the new start lines from joining them.
    QTest::newRow("cut in the middle of a row that cannot be cut back")
        << rowEnd + 20 << QList<Fault>{{"ftruncate", 3}} << kBlock + kRow0 + kRow1.left(20) + "\r\n"
        << QStringList{cut.arg(size).arg(rowEnd + 20),
                       "could not be removed (Input/output error) and was ended as a line of "
                       "its own."};
}

void TestFileFaults::cutInPlaceDuringTheRun()
{
    QFETCH(qint64, cutTo);
    QFETCH(QList<Fault>, faults);
    QFETCH(QByteArray, kept);
    QFETCH(QStringList, told);
    TwoFiles files;
    Injector injector;
    injector.path = QFile::encodeName(files.state.DataFile);
    injector.faults = faults;
    {
        InjectedCalls injected(injector);
        files.log.appendStartBlock("test", typeKRanges());
        files.log.appendDataRow({2026, 12, 18, 10, 0}, firstChannelValues("+0025.0"));
        files.log.appendDataRow({2026, 12, 18, 10, 1}, firstChannelValues("+0025.1"));
        // The writer must be idle before the cut; a row still on its way would change the size
        // that the message is expected to name.
        QVERIFY(files.written());
        // Calls the system directly and not through the table, as another program would, so the
        // injector neither counts it nor makes it fail.
        QVERIFY(::truncate(injector.path.constData(), off_t(cutTo)) == 0);
        // Set by hand because the start lines and both rows ran as operation 0 here. The counts
        // are cleared as in nextOperation(), so that the first ftruncate from now on is number 1.
        injector.operation = 3;
        injector.counts.clear();
        files.log.appendDataRow({2026, 12, 18, 10, 2}, firstChannelValues("+0025.2"));
        files.log.appendStopLine("test");
        QVERIFY(files.written());
    }
    // The run's lines after its own start lines, and no piece of a row before them.
    QCOMPARE(readAll(files.state.DataFile), kept + kBlock + kRow2 + "Stop,test\r\n");
    // The cut touched the data file alone, so the backup holds the run without a break and without
    // repeated start lines.
    QCOMPARE(readAll(files.state.BackupFile), kBlock + kRow0 + kRow1 + kRow2 + "Stop,test\r\n");
    QCOMPARE(files.window.problems.size(), 1);
    // Each text is copied first, since replace() changes the string it is called on and the list
    // is const.
    for (const QString &text : told)
        QVERIFY2(files.window.problems[0].contains(QString(text).replace(
                     "@data", QDir::toNativeSeparators(files.state.DataFile))),
                 qPrintable(files.window.problems[0]));
}

void TestFileFaults::comparisonThatCannotRead_data()
{
    // The last run ended between the files' writes: the data file holds a row the backup
    // file lacks. The first look that would compare them cannot open the data file.
    QTest::addColumn<bool>("readableAtNextStart");
    QTest::newRow("readable again at the next Start") << true;
    QTest::newRow("unreadable again at the next Start") << false;
}

void TestFileFaults::comparisonThatCannotRead()
{
    QFETCH(bool, readableAtNextStart);
    TwoFiles files;
    const QByteArray before = "Start,old\r\n";
    const QByteArray onlyInData = "12/18/2026,08:59,+0024.9,,,,,,,\r\n";
    writeAll(files.state.DataFile, before + onlyInData);
    writeAll(files.state.BackupFile, before);
    Injector injector;
    injector.path = QFile::encodeName(files.state.DataFile);
    // The first open of the data file belongs to the comparison. The opens after it go through, so
    // the run's lines are written although the files could not be compared.
    injector.faults = {{"open", 0, 1, EIO}};
    if (!readableAtNextStart)
        injector.faults << Fault{"open", 1, 1, EIO};
    {
        InjectedCalls injected(injector);
        // Start and stop line are queued together and make one operation; the same pair further
        // down, as operation 1, is the next Start at which the comparison is tried again.
        files.log.appendStartBlock("test", typeKRanges());
        files.log.appendStopLine("test");
        QVERIFY(files.written());
        QCOMPARE(files.window.problems.size(), 1);
        injector.nextOperation();
        files.log.appendStartBlock("test", typeKRanges());
        files.log.appendStopLine("test");
        QVERIFY(files.written());
    }

    const QString data = QDir::toNativeSeparators(files.state.DataFile);
    const QStringList &told = files.window.problems;
    QVERIFY2(told[0].contains("could not be compared before this program's first lines went "
                              "into them, for the data file "
                              + data
                              + ": cannot open the file to read how it ends (Input/output "
                                "error)")
                 && told[0].contains("compared again at the next Start"),
             qPrintable(told[0]));
    // Tried again: the row now stands before this program's lines, which the comparison
    // says it cannot repair. Unreadable again, it is not told again.
    QCOMPARE(told.size(), readableAtNextStart ? 2 : 1);
    if (readableAtNextStart)
        QVERIFY2(told[1].contains("do not end alike"), qPrintable(told[1]));
    // Both runs are in both files whichever way the comparison went. The old row stays in the data
    // file and is not copied to the backup, so the files still differ by that one line.
    const QByteArray run = kBlock + "Stop,test\r\n";
    QCOMPARE(readAll(files.state.DataFile), before + onlyInData + run + run);
    QCOMPARE(readAll(files.state.BackupFile), before + run + run);
}

QTEST_GUILESS_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
