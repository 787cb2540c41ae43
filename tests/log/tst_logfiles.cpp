// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"
#include "format/LogFormat.h"
#include "format/RowStamp.h"
#include "log/LogFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include "Guards.h"

#include <sys/stat.h>
#endif

// Checks LogFiles against real files in a temporary folder, comparing the exact bytes that end up
// in the data file and its backup. A LogFiles is built on two paths, lines are appended, and each
// append's LogWriteResult says how either file fared. The first append also reports, in compared,
// how the ends of the two files were reconciled, so tests of that step write both files before it.
// Further tests put the row stamp and start block that LogFiles produces through RowStamp and
// LogFormat, which have to recognise them.
class TestLogFiles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // files left by another. If the check fails, the test function is not run.
    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder and
        // contents.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(),
                 qPrintable("cannot make a temporary folder: " + m_dir->errorString()));
    }
    void twoRunsByteForByte();
    void textsAndBytesUnchanged();
    void missingFoldersAreCreated();
    void oneFileFailingKeepsTheOther_data();
    void oneFileFailingKeepsTheOther();
    void endsComparedAtStart_data();
    void endsComparedAtStart();
    void stampsReadAsWritten_data();
    void stampsReadAsWritten();
    void startBlockAsTheReadersSeeIt_data();
    void startBlockAsTheReadersSeeIt();
    void tornTailRepaired_data();
    void tornTailRepaired();
#ifdef Q_OS_UNIX // a file size limit fills the disk on demand
    void failedAppendLeavesNoTornRow();
#endif

private:
    // Only builds a name inside the current folder and creates nothing. The name has to be
    // relative, because QTemporaryDir::filePath does not allow absolute ones.
    QString path(const QString &name) const
    {
        return m_dir->filePath(name);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Sends two runs through one LogFiles and compares both files whole, so a stray, missing or
// reordered byte fails. The second run has no data rows, which shows that a stop line may directly
// follow a start block.
void TestLogFiles::twoRunsByteForByte()
{
    LogFiles log(path("data/8018.txt"), path("backup/8018.bak"));
    QVERIFY(log.appendStartBlock("test", typeKRanges()).allWritten());
    QVERIFY(log.appendDataRow("12/18/2026", "09:05", firstChannelValues("+0025.1")).allWritten());
    QVERIFY(log.appendStopLine("test").allWritten());
    QVERIFY(log.appendStartBlock("second", typeKRanges()).allWritten());
    QVERIFY(log.appendStopLine("second").allWritten());

    // Ten columns: date, time and eight channels. The range line leaves the first two empty, hence
    // its two leading commas.
    const QByteArray block =
        "Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
        ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n";
    // One measured channel still gives a full row: seven commas follow +0025.1, for the seven
    // empty channels, so the row keeps the ten fields of the header.
    const QByteArray expected = "Start,test\r\n" + block + "12/18/2026,09:05,+0025.1,,,,,,,\r\n"
                                + "Stop,test\r\n" + "Start,second\r\n" + block + "Stop,second\r\n";
    QCOMPARE(readAll(log.dataPath()), expected);
    QCOMPARE(readAll(log.backupPath()), expected);
}

// Texts and measured bytes go into the file without quoting, escaping or cleaning. The comma in
// the run name therefore stands in the start line as it is.
void TestLogFiles::textsAndBytesUnchanged()
{
    LogFiles log(path("d.txt"), path("b.bak"));
    const QString name = QString::fromUtf8("Ofen 3, Süd");
    QStringList ranges = typeKRanges();
    ranges[1] = QString::fromUtf8("Typ K°");
    log.appendStartBlock(name, ranges);
    // The explicit length is needed because the first byte is zero: without it the array would end
    // there and be empty. The carriage return inside the value must not be taken for a line end,
    // nor 0xff be re-encoded.
    const QByteArray raw("\x00\xff\r>", 4);
    log.appendDataRow("01/02/2027", "00:00", firstChannelValues(raw));

    const QByteArray file = readAll(log.dataPath());
    // In the system's 8-bit encoding: UTF-8 on Linux, the ANSI code page on Windows.
    QVERIFY(file.startsWith(("Start," + name + "\r\n").toLocal8Bit()));
    QVERIFY(file.contains(",,Type K," + ranges[1].toLocal8Bit() + ",Not Used"));
    QVERIFY(file.endsWith("01/02/2027,00:00," + raw + ",,,,,,,\r\n"));
    QCOMPARE(readAll(log.backupPath()), file);
}

// Neither folder exists, nor does their common parent, so the append has to create two levels for
// each file.
void TestLogFiles::missingFoldersAreCreated()
{
    LogFiles log(path("derider/data/8018.txt"), path("derider/backup/8018.bak"));
    QVERIFY(log.appendStopLine("x").allWritten());
    QCOMPARE(readAll(log.dataPath()), QByteArray("Stop,x\r\n"));
    QCOMPARE(readAll(log.backupPath()), QByteArray("Stop,x\r\n"));
}

void TestLogFiles::oneFileFailingKeepsTheOther_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<bool>("dataFails");
    // The test makes a folder under the data file's own name, so the name exists but cannot be
    // opened for writing.
    QTest::newRow("folder where the data file should be") << "data/8018.txt"
                                                          << "backup/8018.bak" << true;
    QTest::newRow("file where the backup folder should be") << "data/8018.txt"
                                                            << "blocker/8018.bak" << false;
#ifdef Q_OS_UNIX
    // /dev/full can be opened, but writes to it fail for lack of space, so the error comes later
    // than in the rows above.
    QTest::newRow("backup on a full disk") << "data/8018.txt"
                                           << "/dev/full" << false;
    // An ordinary open for writing on a pipe waits until a reader appears. This row therefore also
    // requires the append to return with an error and not hang.
    QTest::newRow("a named pipe with no reader where the data file should be")
        << "fifo"
        << "backup/8018.bak" << true;
#endif
}

// Sets up the obstacle named by the data row, appends one start block and checks both halves of
// the result: the failing file gives a reason, the other holds the block.
void TestLogFiles::oneFileFailingKeepsTheOther()
{
    QFETCH(QString, data);
    QFETCH(QString, backup);
    QFETCH(bool, dataFails);
    // mkpath creates the last part of the path as a folder too, which puts a folder where the file
    // belongs.
    if (dataFails && data != "fifo")
        QVERIFY(QDir().mkpath(path("data/8018.txt")));
#ifdef Q_OS_UNIX
    if (data == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(path(data)).constData(), 0644) == 0);
#endif
    writeAll(path("blocker"), "a file, not a folder");
    // An absolute path such as /dev/full is used as it is, the others are placed in the temporary
    // folder.
    const QString backupPath = backup.startsWith('/') ? backup : path(backup);

    LogFiles log(path(data), backupPath);
    const LogWriteResult result = log.appendStartBlock("test", typeKRanges());
    const FileWriteResult &failed = dataFails ? result.data : result.backup;
    const FileWriteResult &kept = dataFails ? result.backup : result.data;
    QVERIFY(!failed.ok);
    QVERIFY2(!failed.error.isEmpty(), "the reason is reported");
    QVERIFY(kept.ok);
    QVERIFY(readAll(dataFails ? backupPath : path(data)).startsWith("Start,test\r\n"));
}

void TestLogFiles::endsComparedAtStart_data()
{
    // What the two files held when the program started, and what the first append found.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<int>("restored"); // lines appended to the shorter file
    // Direction of the repair; it is false as well when nothing was restored.
    QTest::addColumn<bool>("intoBackup");
    // True when the ends cannot be reconciled. Nothing is then copied and both files keep what
    // they held.
    QTest::addColumn<bool>("differ");
    QTest::addColumn<bool>("piece"); // the last line restored is a cut-off piece
    const QByteArray run = "Start,a\r\n12/18/2026,09:00,1,,,,,,,\r\n";
    const QByteArray row = "12/18/2026,09:01,2,,,,,,,\r\n";
    QTest::newRow("alike") << run << run << 0 << false << false << false;
    QTest::newRow("the backup lacks the last row")
        << run + row << run << 1 << true << false << false;
    QTest::newRow("the data file lacks the last two lines") << run << run + row + "Stop,a\r\n"
                                                            << 2 << false << false << false;
    // Equal ends need no restoring even when torn; the unfinished line is only closed before the
    // new one is added.
    QTest::newRow("alike, both torn the same way")
        << run + "12/18" << run + "12/18" << 0 << false << false << false;
    // Two lines are restored, the whole row and the piece 12/1, and piece is true because the last
    // of them is unfinished.
    QTest::newRow("the backup lacks a row, the data file's last line torn")
        << run + row + "12/1" << run << 2 << true << false << true;
    QTest::newRow("only the data file's last line torn")
        << run + "12/1" << run << 1 << true << false << true;
    // Both files have the same length and differ only in one value, 2 against 3, so comparing
    // sizes would not find it.
    QTest::newRow("one row differs") << run + row << run + "12/18/2026,09:01,3,,,,,,,\r\n"
                                     << 0 << false << true << false;
    // The backup's tail 12/19 is no beginning of the row 12/18/2026 in the data file, so
    // completing it would join two different rows.
    QTest::newRow("the shorter one torn, not as the other's row begins")
        << run + row << run + "12/19" << 0 << false << true << false;
    // The backup is a true beginning of the data file, but over 20000 bytes are missing. That is
    // reported as a difference and not copied.
    QTest::newRow("more missing than the ends show") << run + QByteArray(20000, 'x') + "\r\n"
                                                     << run << 0 << false << true << false;
}

// Writes both files first, then makes the first append, whose result carries the comparison. The
// stop line is written in each case, even when the files differ.
void TestLogFiles::endsComparedAtStart()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, backup);
    QFETCH(int, restored);
    QFETCH(bool, intoBackup);
    QFETCH(bool, differ);
    QFETCH(bool, piece);
    writeAll(path("d.txt"), data);
    writeAll(path("b.bak"), backup);
    LogFiles log(path("d.txt"), path("b.bak"));
    const LogWriteResult result = log.appendStopLine("a");
    QVERIFY(result.allWritten());
    QCOMPARE(result.compared.restored, restored);
    QCOMPARE(result.compared.intoBackup, intoBackup);
    QCOMPARE(result.compared.differ, differ);
    QCOMPARE(result.compared.piece, piece);
    if (!differ) {
        QCOMPARE(readAll(path("d.txt")), readAll(path("b.bak")));
        QVERIFY(readAll(path("d.txt")).endsWith("\r\nStop,a\r\n"));
    } else { // each file as it was, with the same line after it
        // A file with a torn tail gets a line end first, so that 12/19 becomes a line of its own
        // and the stop line starts on a fresh one.
        QCOMPARE(readAll(path("d.txt")), data + (data.endsWith('\n') ? "" : "\r\n") + "Stop,a\r\n");
        QCOMPARE(readAll(path("b.bak")),
                 backup + (backup.endsWith('\n') ? "" : "\r\n") + "Stop,a\r\n");
    }
    // Only at the first append of a program run.
    QCOMPARE(log.appendStopLine("a").compared.differ, false);
}

void TestLogFiles::stampsReadAsWritten_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("stamp");
    QTest::newRow("row") << QByteArray("12/18/2026,09:05,+0025.1") << true;
    // 2028 is a leap year and 2027 is not, so this row and the next show that the day is checked
    // against the calendar.
    QTest::newRow("stamp alone") << QByteArray("02/29/2028,23:59") << true;
    QTest::newRow("no such day") << QByteArray("02/29/2027,12:00") << false;
    QTest::newRow("month 13") << QByteArray("13/01/2026,12:00") << false;
    QTest::newRow("hour 24") << QByteArray("12/18/2026,24:00") << false;
    QTest::newRow("minute 60") << QByteArray("12/18/2026,12:60") << false;
    QTest::newRow("dashes") << QByteArray("12-18-2026,12:00") << false;
    QTest::newRow("year 0") << QByteArray("12/18/0000,12:00") << false;
    // With a one-digit hour the line has 15 characters, one fewer than a stamp such as
    // 12/18/2026,09:05.
    QTest::newRow("a digit short") << QByteArray("12/18/2026,9:05") << false;
    // A lenient number parser would take +8 as 8; here each place has to hold a digit.
    QTest::newRow("a sign in a digit") << QByteArray("12/+8/2026,09:05") << false;
}

// The stamp the writer puts at a row's head is the one every reader takes back.
void TestLogFiles::stampsReadAsWritten()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, stamp);
    const std::optional<RowStamp> read = RowStamp::read(line);
    QCOMPARE(read.has_value(), stamp);
    // A refused line gives an empty optional, which must not be dereferenced below.
    if (!stamp)
        return;
    QCOMPARE(read->text(), line.left(RowStamp::kLength));
    // Only the first channel is set; the others stay empty and still get their commas.
    const std::array<QByteArray, kChannelCount> values{"+0025.1"};
    QVERIFY(LogFiles::dataRowLine(read->dateText(), read->timeText(), values)
                .startsWith(line.left(RowStamp::kLength) + ",+0025.1,"));
    // Exactly the stamp's length, with no room for a closing zero, so the size is passed on when
    // the text is compared. readChecked is used only on a line that read has already accepted.
    char written[RowStamp::kLength];
    RowStamp::readChecked(line.constData()).writeTo(written);
    QCOMPARE(QByteArray(written, sizeof written), line.left(RowStamp::kLength));
}

// Starts from a block made by the writer's own code and alters it one way per row, so the check is
// tied to what is really written.
void TestLogFiles::startBlockAsTheReadersSeeIt_data()
{
    const QByteArray block = LogFiles::startBlockLines(
        "oven 4", QStringList(kChannelCount, QString::fromLatin1(LogFormat::kNotUsed)));
    QByteArray lfOnly = block;
    lfOnly.replace("\r\n", "\n");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("onlyAStartBlock");
    QTest::newRow("as written") << block << true;
    QTest::newRow("LF alone") << lfOnly << true;
    QTest::newRow("a row after it") << block + "12/18/2026,09:05,,,,,,,,\r\n" << false;
    QTest::newRow("its last line end missing") << block.chopped(2) << false;
    // The last pair of adjacent commas opens the range line, so cutting there leaves the start
    // line and the header whole.
    QTest::newRow("no range line") << block.left(block.lastIndexOf(",,")) << false;
    // The line begins like a range line but has far more fields than there are channels, so its
    // opening commas alone are not enough.
    QTest::newRow("a range line of another program")
        << block.left(block.lastIndexOf(",,")) + ",," + QByteArray(300, ',') + "\r\n"
        << false;
    QTest::newRow("a stop line in its place")
        << block.left(block.lastIndexOf(",,")) + "Stop,oven 4\r\n"
        << false;
}

// The writer takes a file for one that holds only a start block by the shape the readers
// give a start block's lines.
void TestLogFiles::startBlockAsTheReadersSeeIt()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, onlyAStartBlock);
    QCOMPARE(LogFormat::isOnlyAStartBlock(text.constData(), text.size()), onlyAStartBlock);
}

void TestLogFiles::tornTailRepaired_data()
{
    // A power cut in the middle of the last row's write, at each of its bytes.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QByteArray>("completed"); // the cut-off start the shorter file held
    QTest::addColumn<bool>("intoBackup");
    QTest::addColumn<QByteArray>("expected"); // both files, before the new line
    // Its last row is dated 12/18 and the torn one 12/19, so the two begin alike up to 12/1.
    const QByteArray run = "Start,a\r\n12/18/2026,09:00,1,,,,,,,\r\n";
    const QByteArray row = "12/19/2026,09:01,+0025.1,Not a number,,,,,,\r\n";
    // Starts at 1 and stops before the full size, since neither zero bytes nor the whole row is a
    // tear. The row has 45 bytes, so the last cut, 44, leaves the carriage return without its line
    // feed; then only the line feed is added.
    for (qsizetype cut = 1; cut < row.size(); ++cut) {
        const QByteArray torn = row.left(cut);
        // The data file synced, the backup cut in its write.
        QTest::addRow("backup cut after %d bytes", int(cut))
            << run + row << run + torn << torn << true << run + row;
        // The other way round, as after a file put back from the backup.
        QTest::addRow("data file cut after %d bytes", int(cut))
            << run + torn << run + row << torn << false << run + row;
        // The data file cut in its write, before the backup's began: no file holds the row
        // whole, and its piece stands in both as a line of its own.
        QTest::addRow("data file cut after %d bytes, the backup without the row", int(cut))
            << run + torn << run << QByteArray() << true
            << run + torn + (torn.endsWith('\r') ? "\n" : "\r\n");
    }
}

// Each cut counts as one restored line, whether a torn tail was completed from the other file or a
// piece was copied across. Both files must end up identical.
void TestLogFiles::tornTailRepaired()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, backup);
    QFETCH(QByteArray, completed);
    QFETCH(bool, intoBackup);
    QFETCH(QByteArray, expected);
    writeAll(path("d.txt"), data);
    writeAll(path("b.bak"), backup);
    LogFiles log(path("d.txt"), path("b.bak"));
    const LogWriteResult result = log.appendStopLine("a");
    QVERIFY(result.allWritten());
    QVERIFY(!result.compared.differ);
    QCOMPARE(result.compared.restored, 1);
    QCOMPARE(result.compared.intoBackup, intoBackup);
    QCOMPARE(result.compared.completed, completed);
    // In these cases the two outcomes exclude each other: a tail was completed from a whole row,
    // or no whole row existed and a piece was copied.
    QCOMPARE(result.compared.piece, completed.isEmpty());
    QCOMPARE(readAll(path("d.txt")), expected + "Stop,a\r\n");
    QCOMPARE(readAll(path("b.bak")), expected + "Stop,a\r\n");
}

#ifdef Q_OS_UNIX
// Makes an append fail partway, then shows that the files are put back to their former length and
// that the row is kept for the next append.
void TestLogFiles::failedAppendLeavesNoTornRow()
{
    // A file size limit makes the disk "fill up" in the middle of the row.
    LogFiles log(path("d.txt"), path("b.bak"));
    QVERIFY(log.appendStartBlock("test", typeKRanges()).allWritten());
    const QByteArray before = readAll(log.dataPath());

    // The row takes 33 bytes and only 10 more fit. Both files hold the same bytes, so one limit
    // stops both in the same place. The optional lets the limit be lifted before the end of the
    // function.
    std::optional<FileSizeLimit> limit(std::in_place, before.size() + 10);
    QVERIFY2(limit->applied(), qPrintable("cannot limit the file size: " + limit->error()));
    const LogWriteResult failed =
        log.appendDataRow("12/18/2026", "10:00", firstChannelValues("+0025.1"));
    limit.reset();

    QVERIFY(!failed.data.ok);
    QVERIFY(!failed.backup.ok);
    QCOMPARE(readAll(log.dataPath()), before);
    QCOMPARE(readAll(log.backupPath()), before);

    // The row that failed comes first, once and whole.
    QVERIFY(log.appendDataRow("12/18/2026", "10:01", firstChannelValues("+0025.2")).allWritten());
    // The second call was given only the 10:01 row, so the 10:00 row ahead of it comes from what
    // LogFiles kept after the failure.
    QCOMPARE(readAll(log.dataPath()),
             before + "12/18/2026,10:00,+0025.1,,,,,,,\r\n12/18/2026,10:01,+0025.2,,,,,,,\r\n");
    QCOMPARE(readAll(log.backupPath()), readAll(log.dataPath()));
}
#endif

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLogFiles)
#include "tst_logfiles.moc"
