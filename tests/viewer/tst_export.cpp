// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "chart/ChartPainter.h"
#include "ChartWidget.h"
#include "ExportJob.h"
#include "ExportProgress.h"
#include "TestFiles.h"
#include "ViewerWindow.h"
#include "viewlog/CsvExport.h"
#include "viewlog/LogScanner.h"
#include "viewlog/RunParser.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTimer>

#include <functional>

// The window's exports on their own thread: progress, Cancel, one at a time, and a close
// while one runs.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void cancelLeavesWhatWasThere_data();
    void cancelLeavesWhatWasThere();
    void workbookCancelledWhilePackedLeavesNothing();
    void writesThroughLinksAndIntoPipes_data();
    void writesThroughLinksAndIntoPipes();
    void finishedCsvIsTheCommandsCsv();
    void windowTellsProgressAndEscCancels();
    void secondExportIsRefusedNamingTheFirst();
    void closingWhileExportingAsks_data();
    void closingWhileExportingAsks();
};

namespace {

const QByteArray kRunStart = "Start,big\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                             ",,Type K,Type J,Not Used,Not Used,Not Used,Not Used,Not Used,"
                             "Not Used\r\n";

// A closed run of `rows` rows, a minute each, with readings that vary.
QByteArray bigRun(int rows)
{
    QByteArray bytes = kRunStart;
    bytes.reserve(bytes.size() + rows * 40);
    for (int i = 0; i < rows; ++i) {
        const int minutes = i;
        bytes += QStringLiteral("12/%1/2026,%2:%3,+%4.5,-%5.1,,,,,,\r\n")
                     .arg(1 + minutes / 1440 % 28, 2, 10, QLatin1Char('0'))
                     .arg(minutes / 60 % 24, 2, 10, QLatin1Char('0'))
                     .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 1000, 4, 10, QLatin1Char('0'))
                     .arg(i * 7 % 1000, 4, 10, QLatin1Char('0'))
                     .toLatin1();
    }
    return bytes + "Stop,big\r\n";
}

const QByteArray kOldContent = "what the file held before the export\n";

// A folder with a log file of one run, read, and a file named `out` holding kOldContent.
struct Folder {
    explicit Folder(int rows, const QString &out = QStringLiteral("out"))
    {
        writeAll(log, bigRun(rows));
        run = RunParser::readRun(log, LogScanner::scanFile(log).runs.value(0), nullptr);
        target = dir.filePath(out);
        writeAll(target, kOldContent);
    }
    // The folder's files, the log and the target among them.
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QTemporaryDir dir;
    QString log = dir.filePath(QStringLiteral("log.txt"));
    QString target;
    RunData run;
};

std::unique_ptr<ExportJob> jobOf(const QString &kind, const Folder &folder)
{
    if (kind == QLatin1String("workbook"))
        return ExportJob::workbook(folder.target, folder.run, XlsxExport::Source(), std::nullopt);
    if (kind == QLatin1String("csv"))
        return ExportJob::csv(folder.target, folder.run, CsvStyle::plain());
    ExportJob::Image image;
    image.chart = ChartData::forRun(folder.run);
    std::tie(image.x0, image.x1) = ChartPainter::fullRange(image.chart);
    image.size = QSize(640, 360);
    image.run = folder.run.summary;
    return ExportJob::image(folder.target, image);
}

// Answers the next message box that comes up with the button whose text is `button`,
// keeping its text; closes it when there is no such button.
class MessageAnswer {
public:
    explicit MessageAnswer(const QString &button)
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_poll.stop();
            text = box->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button) {
                    b->click();
                    return;
                }
            box->close();
        });
        m_poll.start(10);
    }
    QString text;

private:
    QTimer m_poll;
};

} // namespace

void TestExport::cancelLeavesWhatWasThere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("workbook") << "workbook"
                              << "out.xlsx";
    QTest::newRow("CSV") << "csv"
                         << "out.csv";
    QTest::newRow("image") << "image"
                           << "out.png";
}

void TestExport::cancelLeavesWhatWasThere()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    Folder folder(20000, name);
    const QStringList before = folder.files();
    std::unique_ptr<ExportJob> job = jobOf(kind, folder);
    QSignalSpy finished(job.get(), &ExportJob::finished);
    job->start();
    job->cancel(); // before its first row: the job looks at the flag before any is written
    QVERIFY(finished.wait(20000));
    QVERIFY2(job->outcome().cancelled, qPrintable(job->outcome().error));
    QVERIFY(!job->outcome().ok);
    QCOMPARE(readAll(folder.target), kOldContent);
    QCOMPARE(folder.files(), before);
}

void TestExport::workbookCancelledWhilePackedLeavesNothing()
{
    // Cancel comes once every row is written, while the library packs the file: the
    // progress is asked again, for the whole run, once the file is packed.
    Folder folder(20000, QStringLiteral("out.xlsx"));
    const QStringList before = folder.files();
    XlsxExport::Source source;
    int wholeRunTold = 0;
    source.progress = [&](qsizetype done) {
        wholeRunTold += int(done == folder.run.rows.size());
        return wholeRunTold < 2;
    };
    const XlsxExport::Result result = XlsxExport::write(folder.target, folder.run, source);
    QCOMPARE(wholeRunTold, 2);
    QVERIFY(result.cancelled);
    QVERIFY(!result.ok);
    QCOMPARE(readAll(folder.target), kOldContent);
    QCOMPARE(folder.files(), before);
}

void TestExport::finishedCsvIsTheCommandsCsv()
{
    Folder folder(20000, QStringLiteral("out.csv"));
    std::unique_ptr<ExportJob> job = jobOf(QStringLiteral("csv"), folder);
    QSignalSpy finished(job.get(), &ExportJob::finished);
    job->start();
    QVERIFY(finished.wait(20000));
    QVERIFY2(job->outcome().ok, qPrintable(job->outcome().error));
    QCOMPARE(job->rowsDone(), job->rowsTotal());
    QCOMPARE(job->rowsTotal(), qsizetype(20000));
    QCOMPARE(readAll(folder.target), runAsCsv(folder.run));
    QCOMPARE(folder.files(), QStringList({"log.txt", "out.csv"}));
}

// A window showing a run of `rows` rows; `out` holds kOldContent.
struct ShownRun {
    explicit ShownRun(int rows)
        : folder(rows, QStringLiteral("run.xlsx"))
    {
        QSignalSpy read(&window, &ViewerWindow::fileRead);
        window.openFile(folder.log);
        window.show();
        shown = read.wait(20000);
        QTRY_VERIFY_WITH_TIMEOUT(window.chartWidget()->chart().x.size() == rows, 30000);
    }
    const QLabel *progress() const
    {
        return window.findChild<QLabel *>(QStringLiteral("exportProgress"));
    }
    Folder folder;
    ViewerWindow window;
    bool shown = false;
};

void TestExport::windowTellsProgressAndEscCancels()
{
    ShownRun shown(300000);
    QVERIFY(shown.shown);
    ViewerWindow &window = shown.window;
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy finished(&window, &ViewerWindow::exportFinished);
    QVERIFY(window.exportWorkbookTo(shown.folder.target));
    QVERIFY(window.exportJob());
    QVERIFY2(shown.progress()->text().startsWith("Writing run 1 as a workbook: "),
             qPrintable(shown.progress()->text()));
    QVERIFY2(shown.progress()->text().endsWith(" of 300,000 rows)"),
             qPrintable(shown.progress()->text()));
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(finished.wait(30000));
    const auto outcome = finished.first().first().value<ExportJob::Outcome>();
    // Esc came while the job ran (the window's loop saw no end yet), unless the job had
    // written the whole workbook before it looked again.
    if (outcome.ok)
        QSKIP("the machine wrote 300,000 rows before Esc reached the job");
    QVERIFY(outcome.cancelled);
    QVERIFY2(shown.progress()->text().contains("cancelled"), qPrintable(shown.progress()->text()));
    QCOMPARE(readAll(shown.folder.target), kOldContent);
    QCOMPARE(shown.folder.files(), QStringList({"log.txt", "run.xlsx"}));
    QVERIFY(!window.exportJob());
}

void TestExport::secondExportIsRefusedNamingTheFirst()
{
    ShownRun shown(300000);
    QVERIFY(shown.shown);
    ViewerWindow &window = shown.window;
    QSignalSpy finished(&window, &ViewerWindow::exportFinished);
    QVERIFY(window.exportWorkbookTo(shown.folder.target));
    // The first has not ended for the window yet: its end comes through the window's loop.
    MessageAnswer answer(QStringLiteral("OK"));
    QVERIFY(!window.exportCsvTo(shown.folder.dir.filePath("second.csv"), CsvStyle::plain()));
    QVERIFY2(answer.text.startsWith("Writing run 1 as a workbook to "), qPrintable(answer.text));
    QVERIFY2(answer.text.contains(QDir::toNativeSeparators(shown.folder.target)),
             qPrintable(answer.text));
    QVERIFY(finished.wait(60000));
    QVERIFY(finished.first().first().value<ExportJob::Outcome>().ok);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!QFileInfo::exists(shown.folder.dir.filePath("second.csv")));
    QVERIFY(readAll(shown.folder.target).startsWith("PK\x03\x04"));
}

void TestExport::closingWhileExportingAsks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("closes");
    QTest::newRow("stop and close") << "Stop and Close" << true;
    QTest::newRow("keep writing") << "Keep Writing" << false;
}

void TestExport::closingWhileExportingAsks()
{
    QFETCH(QString, button);
    QFETCH(bool, closes);
    ShownRun shown(300000);
    QVERIFY(shown.shown);
    ViewerWindow &window = shown.window;
    QSignalSpy finished(&window, &ViewerWindow::exportFinished);
    QVERIFY(window.exportWorkbookTo(shown.folder.target));
    MessageAnswer answer(button);
    const bool closed = window.close();
    QVERIFY2(answer.text.startsWith("Writing run 1 as a workbook to "), qPrintable(answer.text));
    if (closes && finished.isEmpty()) {
        // Stopped: nothing of it is left, and what the file held stays.
        QVERIFY(closed);
        QVERIFY(!window.exportJob());
        QCOMPARE(readAll(shown.folder.target), kOldContent);
        QCOMPARE(shown.folder.files(), QStringList({"log.txt", "run.xlsx"}));
        return;
    }
    if (closes)
        QSKIP("the machine wrote 300,000 rows while the question was up");
    QVERIFY(!closed);
    QVERIFY(window.isVisible());
    QVERIFY(finished.wait(60000));
    QVERIFY(finished.first().first().value<ExportJob::Outcome>().ok);
    QVERIFY(readAll(shown.folder.target).startsWith("PK\x03\x04"));
}

void TestExport::writesThroughLinksAndIntoPipes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pipe"); // a FIFO at the path, else a link to a file
    QTest::addColumn<QByteArray>("start");
    const std::array<std::tuple<const char *, const char *, QByteArray>, 3> kinds{
        {{"workbook", "out.xlsx", QByteArray("PK\x03\x04")},
         {"CSV", "out.csv", QByteArray("timestamp,")},
         {"image", "out.png", QByteArray("\x89PNG")}}};
    for (const auto &[kind, name, start] : kinds) {
        QTest::addRow("%s to a link", kind) << QString::fromLatin1(kind).toLower()
                                            << QString::fromLatin1(name) << false << start;
        QTest::addRow("%s into a pipe", kind) << QString::fromLatin1(kind).toLower()
                                              << QString::fromLatin1(name) << true << start;
    }
}

// A rename would replace a link by a plain file and a pipe or a device (/dev/null) by a
// plain file too: the export goes to the link's file, and into the pipe.
void TestExport::writesThroughLinksAndIntoPipes()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, pipe);
    QFETCH(QByteArray, start);
    Folder folder(50, QStringLiteral("real-") + name);
    const QString linked = folder.target;
    folder.target = folder.dir.filePath(name);
    QByteArray piped;
    std::thread reader;
    if (pipe) {
        QCOMPARE(::mkfifo(QFile::encodeName(folder.target).constData(), 0600), 0);
        // Opened without waiting for a writer, and read for at most 20 s: a pipe replaced
        // by a plain file would otherwise leave the reader waiting for ever.
        reader = std::thread([&piped, path = QFile::encodeName(folder.target)] {
            const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            bool written = false;
            for (int waits = 0; fd >= 0 && waits < 2000; ++waits) {
                pollfd ready{fd, POLLIN, 0};
                ::poll(&ready, 1, 10);
                char block[65536];
                const ssize_t n = ::read(fd, block, sizeof block);
                if (n > 0) {
                    piped.append(block, int(n));
                    written = true;
                } else if (n == 0 && written) {
                    break; // the writer closed its end
                }
            }
            if (fd >= 0)
                ::close(fd);
        });
    } else {
        QVERIFY(QFile::link(linked, folder.target));
    }
    std::unique_ptr<ExportJob> job = jobOf(kind, folder);
    QSignalSpy finished(job.get(), &ExportJob::finished);
    job->start();
    QVERIFY(finished.wait(20000));
    QVERIFY2(job->outcome().ok, qPrintable(job->outcome().error));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(folder.target).constData(), &info), 0);
    if (pipe) {
        reader.join();
        QVERIFY(S_ISFIFO(info.st_mode));
        QVERIFY2(piped.startsWith(start), piped.left(16).toHex().constData());
        QCOMPARE(readAll(linked), kOldContent);
    } else {
        QVERIFY(S_ISLNK(info.st_mode));
        QVERIFY2(readAll(linked).startsWith(start), readAll(linked).left(16).toHex().constData());
    }
    // Nothing left beside it: no temporary, in the folder or beside the pipe.
    QCOMPARE(folder.files(), QStringList({QStringLiteral("log.txt"), name, QFileInfo(linked).fileName()}));
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
