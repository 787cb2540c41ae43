// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// A box left logging unattended, and its power cut again and again: the recorder and the
// publisher killed together at a moment of the scan, the tail of a log file cut as the
// cut can leave it, both started again. The real programs, the simulated module on a
// pseudo-terminal and a real broker on a free port.

#include "ChildProgram.h"
#include "LogFolder.h"
#include "MqttBroker.h"
#include "MqttSubscriber.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A scan of the eight channels takes about 8.5 s; the fastest rate adds 1.5 s.
constexpr int kRowWaitMs = 30000;

// What the cut left of the last row, which the data file was written first with (and
// synced) before the backup file.
enum class Cut {
    None,             // the kill alone
    BackupWithoutRow, // killed between the two files' writes
    BackupTorn,       // in the backup's write, after some bytes of the row
    BackupWithoutLf,  // in the backup's write, before the row's last byte
    DataTornNoBackup, // in the data file's write: no file holds the row whole
};


// The file with its last line (a row) taken off, and that row.
std::pair<QByteArray, QByteArray> splitLastRow(const QByteArray &file)
{
    const qsizetype start = file.lastIndexOf('\n', file.size() - 2) + 1;
    return {file.left(start), file.mid(start)};
}

int startLines(const QByteArray &file)
{
    return int(file.count("\r\nStart,") + (file.startsWith("Start,") ? 1 : 0));
}

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT

private slots:
    void survivesPowerCuts();
};

void TestPowerCut::survivesPowerCuts()
{
    LogFolder folder;
    QVERIFY(folder.isValid());
    QTemporaryDir state;
    QVERIFY(state.isValid());
    MqttBroker broker;
    MqttSubscriber subscriber(broker.port(), QStringLiteral("tc8018/#"));
    QString error;
    QVERIFY2(broker.start(&error) && subscriber.start(&error), qPrintable(error));

    // The module has a power of its own.
    QProcess module;
    module.setProcessChannelMode(QProcess::MergedChannels);
    const QString link = folder.filePath("com1");
    module.start(QStringLiteral(TC8018_SIM), {QStringLiteral("--link"), link});
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(link); }, 10000), module.readAll());
    const auto endModule = qScopeGuard([&module] {
        module.terminate();
        if (!module.waitForFinished(5000))
            module.kill();
    });

    QFile settings(folder.filePath("box.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("port = " + link.toUtf8()
                   + "\ntest = unattended\nvin0 = Type K\ndata = " + folder.dataPath().toUtf8()
                   + "\nbackup = " + folder.backupPath().toUtf8() + "\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    environment.remove(QStringLiteral("STATE_DIRECTORY"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), state.filePath(QStringLiteral("config")));
    // The publisher follows a data file that is there: at the first start, once the
    // recorder has made it.
    const auto startBox = [&] {
        auto recorder = std::make_unique<ChildProgram>(
            QStringLiteral(TC8018_RECORD),
            QStringList{QStringLiteral("--settings"), settings.fileName()}, environment);
        // Should it not be made, the publisher tells so, and the check that it runs fails.
        [[maybe_unused]] const bool made =
            QTest::qWaitFor([&] { return QFile::exists(folder.dataPath()); }, kRowWaitMs);
        auto publisher = std::make_unique<ChildProgram>(
            QStringLiteral(TC8018_PUBLISH),
            QStringList{QStringLiteral("--port"), broker.portText(), QStringLiteral("--id"),
                        QStringLiteral("box"), folder.dataPath()},
            environment);
        return std::pair{std::move(recorder), std::move(publisher)};
    };

    // The cuts, and the moment of the scan each power cut comes at, chosen once: the same
    // every time the drill runs.
    const struct {
        Cut cut;
        qsizetype rowBytes; // how much of the row a torn write left
    } cuts[] = {{Cut::BackupTorn, 6},
                {Cut::BackupWithoutRow, 0},
                {Cut::DataTornNoBackup, 17},
                {Cut::BackupWithoutLf, 0},
                {Cut::None, 0},
                {Cut::BackupTorn, 21}};
    QRandomGenerator moments(8018);
    QByteArray told;
    int pieces = 0; // rows cut in the data file's write, which both files keep as a line
    for (const auto &[cut, rowBytes] : cuts) {
        auto [recorder, publisher] = startBox();
        const int rowsBefore = folder.rows();
        QVERIFY2(QTest::qWaitFor([&] { return folder.rows() > rowsBefore; }, kRowWaitMs),
                 recorder->messages.constData());
        // Past the row's two writes, somewhere in the next scan.
        QTest::qWait(int(moments.bounded(200, 3000)));
        QVERIFY2(recorder->running(), recorder->messages.constData());
        QVERIFY2(publisher->running(), publisher->messages.constData());
        recorder->signal(SIGKILL);
        publisher->signal(SIGKILL);
        QVERIFY(recorder->waitForExit() && publisher->waitForExit());
        QCOMPARE(recorder->exitCode(), -1);
        told += recorder->messages;

        // The files as the cut leaves them; killed at a moment between rows, both files
        // end with the same row, whose writes the cut now tears.
        const QByteArray data = folder.data();
        QCOMPARE(folder.backup(), data);
        const auto [before, row] = splitLastRow(data);
        QVERIFY2(isDataRow(row), row.constData());
        switch (cut) {
        case Cut::None:
            break;
        case Cut::BackupWithoutRow:
            writeAll(folder.backupPath(), before);
            break;
        case Cut::BackupTorn:
            writeAll(folder.backupPath(), before + row.left(rowBytes));
            break;
        case Cut::BackupWithoutLf:
            writeAll(folder.backupPath(), data.chopped(1));
            break;
        case Cut::DataTornNoBackup:
            writeAll(folder.dataPath(), before + row.left(rowBytes));
            writeAll(folder.backupPath(), before);
            ++pieces;
            break;
        }
    }

    // The last start runs until it is stopped.
    auto [recorder, publisher] = startBox();
    const int rowsBefore = folder.rows();
    QVERIFY2(QTest::qWaitFor([&] { return folder.rows() > rowsBefore + 1; }, 2 * kRowWaitMs),
             recorder->messages.constData());
    recorder->signal(SIGTERM);
    QVERIFY(recorder->waitForExit());
    QCOMPARE(recorder->exitCode(), 0);
    told += recorder->messages;

    // Identical files, one start block for each start, one stop line, every line ended.
    const QByteArray data = folder.data();
    QCOMPARE(folder.backup(), data);
    QCOMPARE(startLines(data), int(std::size(cuts)) + 1);
    QCOMPARE(data.count("Stop,unattended\r\n"), 1);
    QVERIFY(data.endsWith("Stop,unattended\r\n"));
    QCOMPARE(data.count('\n'), data.count("\r\n"));
    QList<QByteArray> lines = data.split('\n');
    lines.removeLast();
    int ended = 0;
    for (const QByteArray &line : lines) {
        if (!isDataRow(line) || line.count(',') == 9)
            continue;
        // A piece that no file held whole stands as a line of its own, so that no row
        // after it is joined to it.
        QVERIFY2(line.size() <= 18, line.constData());
        ++ended;
    }
    QCOMPARE(ended, pieces);
    // What each start found, told once.
    QCOMPARE(told.count("<6>The last run ended while it wrote a line to the backup file "), 3);
    QCOMPARE(told.count("<6>The last run ended between the two log files' writes: 1 line that "
                        "only the data file"),
             2);
    QVERIFY2(!told.contains("cannot repair") && !told.contains("another logger"), told.constData());

    // Every row of the data file on the broker, named by its place in the file.
    const QList<QByteArray> rows = dataRowsOf(data);
    QList<qint64> offsets;
    qint64 at = 0;
    for (const QByteArray &line : data.split('\n')) {
        if (isDataRow(line) && line.count(',') == 9)
            offsets << at;
        at += line.size() + 1;
    }
    const auto received = [&] {
        QSet<qint64> seen;
        for (const QByteArray &payload : subscriber.payloadsOn(QStringLiteral("/row")))
            seen << qint64(QJsonDocument::fromJson(payload)
                               .object()[QLatin1String("file")][QLatin1String("offset")]
                               .toDouble());
        return seen;
    };
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QSet<qint64> seen = received();
                     return std::all_of(offsets.begin(), offsets.end(),
                                        [&](qint64 offset) { return seen.contains(offset); });
                 },
                 kRowWaitMs),
             publisher->messages.constData());
    publisher->signal(SIGTERM);
    QVERIFY(publisher->waitForExit());
    QVERIFY(rows.size() >= offsets.size());
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_powercut.moc"
