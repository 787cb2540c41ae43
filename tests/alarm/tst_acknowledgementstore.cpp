// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "OldViewerSettings.h"
#include "TestFiles.h"
#include "alarm/AcknowledgementStore.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <unistd.h>

namespace {

// The time zone is the machine's own, so the number differs between machines. The tests use it
// only as a base for offsets, such as kNine + 60000 for one minute past nine.
const qint64 kNine = QDateTime(QDate(2026, 12, 18), QTime(9, 0)).toMSecsSinceEpoch();

// Channel, kind and start row decide which alarm this stands for, and the severity stays at its
// default. Who and when do not enter key(), so a second call with another user or time gives the
// key of the same alarm.
Alarm acknowledged(int channel, qsizetype startRow, const QString &user, qint64 msecs = kNine)
{
    Alarm alarm;
    alarm.channel = channel;
    alarm.kind = Alarm::Kind::High;
    alarm.startRow = startRow;
    alarm.ackMsecs = msecs;
    alarm.ackUser = user;
    return alarm;
}

// Adds raw bytes behind what the file holds, past the store's own writing, to imitate a line
// caught half written. The file closes on return, so the bytes are on disk for the next refresh().
// A failed check leaves this helper only, not the test that called it.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Two or more stores opened on one data path play the part of separate programs: they share
// nothing in memory and meet only in the file of acknowledgements beside the data. Each test works
// in a temporary directory of its own, so none depends on what another left behind.
class TestAcknowledgementStore : public QObject {
    Q_OBJECT
private slots:
    void keptPerRunWithWhoAndWhen();
    void twoWritersAtOnceKeepOneEachWhole();
    void aLineStillBeingWrittenIsReadWhenWhole();
    void anotherProgramsAcknowledgementIsSeen();
    void viewerSettingsTakenOverOnce();
};

void TestAcknowledgementStore::keptPerRunWithWhoAndWhen()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("8018.txt");
    writeAll(data, "");
    AcknowledgementStore store(data);
    QCOMPARE(store.path(), data + ".acknowledgements");
    const AcknowledgementStore::Result added =
        store.add(acknowledged(0, 4, "alice", kNine + 60000), 2, "12/18/2026,09:00", "web");
    QVERIFY2(added.ok, qPrintable(added.message));
    QVERIFY(!added.earlier);
    QVERIFY(added.entry.end > 0);

    // Another program's view of the same file.
    AcknowledgementStore other(data);
    // This store was opened after the add, so its one entry can only have come from the file.
    QCOMPARE(other.entries().size(), 1);
    const AcknowledgementStore::Entry &entry = other.entries().first();
    // The key is built here with the default time, not the stored kNine + 60000, so the match also
    // shows that the time is no part of it.
    QCOMPARE(entry.alarmKey, acknowledged(0, 4, "alice").key());
    QCOMPARE(entry.runNumber, 2);
    QCOMPARE(entry.msecs, kNine + 60000);
    QCOMPARE(entry.user, QString("alice"));
    QCOMPARE(entry.origin, QString("web"));
    QCOMPARE(other.forRun(2, "12/18/2026,09:00").byAlarm.size(), 1);
    // Without a run start the number alone decides; with one, as in the line above, both must
    // agree.
    QCOMPARE(other.forRun(2).byAlarm.size(), 1);
    QVERIFY(other.forRun(1).byAlarm.isEmpty()); // another run of the file
    // The same number after the file was rewritten: another run.
    QVERIFY(other.forRun(2, "12/19/2026,07:00").byAlarm.isEmpty());

    // The first acknowledgement stands: a second one of the same alarm is not kept.
    const AcknowledgementStore::Result again =
        other.add(acknowledged(0, 4, "bob", kNine + 120000), 2, "12/18/2026,09:00", "viewer");
    // A refused duplicate still counts as ok: earlier is set, and entry carries the
    // acknowledgement already kept, so the caller can show alice rather than bob.
    QVERIFY(again.ok && again.earlier);
    QCOMPARE(again.entry.user, QString("alice"));
    // False means nothing new: bob's attempt added no line, and the store already counts the one
    // it wrote itself.
    QVERIFY(store.refresh() == false);
    QCOMPARE(store.entries().size(), 1);
    QCOMPARE(store.forRun(2).byAlarm.value(entry.alarmKey).user, QString("alice"));
}

void TestAcknowledgementStore::twoWritersAtOnceKeepOneEachWhole()
{
    // Two writers, each with its own open file, acknowledge the same alarms at once: each
    // alarm is kept once, by whichever came first, and every line is whole.
    QTemporaryDir dir;
    const QString data = dir.filePath("8018.txt");
    writeAll(data, "");
    constexpr int kAlarms = 300;
    // Each thread appends to its own element, so no lock is needed; the lists are read only after
    // both wait() calls have returned.
    QVector<AcknowledgementStore::Result> results[2];
    std::unique_ptr<QThread> writers[2];
    for (int w = 0; w < 2; ++w) {
        // The writer's number is captured by value because the loop changes w before the threads
        // start. Everything else is by reference and outlives them.
        writers[w].reset(QThread::create([&, w] {
            AcknowledgementStore store(data);
            const QString user = w == 0 ? QStringLiteral("alice") : QStringLiteral("bob");
            // The start row i makes the 300 keys distinct, and i % 8 spreads them over the
            // channels: i = 9 is channel 1, row 9. Both writers go through the same keys in the
            // same order, so they keep colliding.
            for (int i = 0; i < kAlarms; ++i)
                results[w] << store.add(acknowledged(i % 8, i, user), 1, "12/18/2026,09:00",
                                        QStringLiteral("viewer"));
        }));
    }
    // Both threads exist before either starts, so that their runs overlap as much as possible.
    writers[0]->start();
    writers[1]->start();
    QVERIFY(writers[0]->wait(120000));
    QVERIFY(writers[1]->wait(120000));

    int earlier = 0;
    for (const auto &list : results)
        for (const AcknowledgementStore::Result &result : list) {
            QVERIFY2(result.ok, qPrintable(result.message));
            earlier += result.earlier ? 1 : 0;
        }
    // Of 600 adds 300 are kept, so the other 300 must have been told of an earlier one, however
    // the two writers interleaved.
    QCOMPARE(earlier, kAlarms);
    const QList<QByteArray> lines = readAll(data + ".acknowledgements").split('\n');
    // The last line ends in a line feed too, so the split gives one empty piece more: 301 for 300
    // lines.
    QCOMPARE(lines.size(), kAlarms + 1);
    QVERIFY(lines.last().isEmpty());
    for (qsizetype i = 0; i < kAlarms; ++i)
        QVERIFY2(QJsonDocument::fromJson(lines[i]).isObject(), lines[i].constData());
    AcknowledgementStore reader(data);
    QSet<QString> keys;
    for (const AcknowledgementStore::Entry &entry : reader.entries())
        keys.insert(entry.alarmKey);
    // 300 different keys in 300 lines means that no alarm is missing and none is there twice.
    QCOMPARE(keys.size(), kAlarms);
    // Each writer was told the one that was kept.
    const Acknowledgements kept = reader.forRun(1);
    for (int i = 0; i < kAlarms; ++i) {
        const QString key = acknowledged(i % 8, i, QString()).key();
        // The loser of a race gets the winner's entry back, so both results name the same user
        // whoever won.
        QCOMPARE(results[0][i].entry.user, kept.byAlarm.value(key).user);
        QCOMPARE(results[1][i].entry.user, kept.byAlarm.value(key).user);
    }
}

void TestAcknowledgementStore::aLineStillBeingWrittenIsReadWhenWhole()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("8018.txt");
    AcknowledgementStore store(data);
    QVERIFY(store.add(acknowledged(0, 1, "alice"), 1, QByteArray(), "viewer").ok);
    AcknowledgementStore reader(data);
    QCOMPARE(reader.entries().size(), 1);
    const QByteArray line = "{\"alarm\":\"1/high/warning/7\",\"msecs\":1797580800000,"
                            "\"origin\":\"web\",\"run\":1,\"runStart\":\"\",\"user\":\"bob\"}\n";
    // The first 30 bytes end inside the name of the second field, right after its opening quote
    // and "m", with no line feed yet.
    append(store.path(), line.left(30));
    // The reader must neither count the fragment nor move past it: the rest arrives later and only
    // makes sense joined to it.
    QVERIFY(!reader.refresh());
    QCOMPARE(reader.entries().size(), 1);
    // A damaged whole line is passed over; the lines after it count.
    append(store.path(), line.mid(30) + "not an acknowledgement\n");
    QVERIFY(reader.refresh());
    QCOMPARE(reader.entries().size(), 2);
    QCOMPARE(reader.entries().last().user, QString("bob"));
    // The add goes through the first store, whose file has since grown by bob's line and the
    // damaged one; carol must land after both.
    QVERIFY(store.add(acknowledged(2, 9, "carol"), 1, QByteArray(), "viewer").ok);
    QVERIFY(reader.refresh());
    QCOMPARE(reader.entries().size(), 3);
    QCOMPARE(reader.entries().last().user, QString("carol"));

    // A store replaced by another one is read afresh.
    QVERIFY(QFile::remove(store.path()));
    AcknowledgementStore fresh(data);
    QVERIFY(fresh.add(acknowledged(5, 2, "dave"), 1, QByteArray(), "web").ok);
    // The new file is shorter than what the reader had already read. It has to start again from
    // the top and drop its three old entries, not look for bytes past its old position.
    QVERIFY(reader.refresh());
    QCOMPARE(reader.entries().size(), 1);
    QCOMPARE(reader.entries().first().user, QString("dave"));
}

void TestAcknowledgementStore::anotherProgramsAcknowledgementIsSeen()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("8018.txt");
    AcknowledgementStore window(data);
    // The watch has to notice the file being created as well as a later append; the two adds below
    // cover one case each.
    window.watch(); // before the store exists
    QSignalSpy changed(&window, &AcknowledgementStore::changed);
    AcknowledgementStore web(data);
    QVERIFY(web.add(acknowledged(0, 3, "alice"), 1, QByteArray(), "web").ok);
    // The wait runs the event loop, which delivers the notice of the file change. The test never
    // calls refresh() on the window, so the entry must be in place by the time changed is emitted.
    QVERIFY(changed.wait(10000));
    QCOMPARE(window.forRun(1).byAlarm.size(), 1);
    changed.clear();
    QVERIFY(web.add(acknowledged(1, 3, "bob"), 1, QByteArray(), "web").ok);
    QVERIFY(changed.wait(10000));
    QCOMPARE(window.forRun(1).byAlarm.size(), 2);
}

void TestAcknowledgementStore::viewerSettingsTakenOverOnce()
{
    QTemporaryDir dir;
    const QString data = dir.filePath("8018.txt");
    const QString otherData = dir.filePath("other.txt");
    writeAll(data, "");
    writeAll(otherData, "");
    const QString settingsPath = dir.filePath("tc8018-view.conf");
    {
        // The inner scope ends this object, and its destructor writes the values out before the
        // file is opened again below.
        QSettings settings(settingsPath, QSettings::IniFormat);
        // Alice comes first here but her time is a second after bob's, so the order found after
        // the take-over shows sorting by time, not by place in the settings.
        keepInOldViewerSettings(settings, data, 1, acknowledged(0, 2, "alice", kNine + 2000));
        keepInOldViewerSettings(settings, data, 3, acknowledged(1, 5, "bob", kNine + 1000));
        keepInOldViewerSettings(settings, otherData, 1, acknowledged(0, 2, "carol"));
        settings.setValue("limits/kept", "as they were");
    }
    QSettings settings(settingsPath, QSettings::IniFormat);
    AcknowledgementStore store(data);
    const auto takeOver = [&] { return store.takeOver(settings); };

    // A store that cannot be written leaves them in the settings, for next time.
    if (::geteuid() != 0) {
        // Without the write permission no file can be created in the directory. Root is not bound
        // by permission bits, hence the check of the user above.
        QFile::Permissions was = QFile::permissions(dir.path());
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        const QString problem = takeOver();
        // The permissions come back before the result is checked, so a failed check still leaves a
        // directory that can be removed.
        QVERIFY(QFile::setPermissions(dir.path(), was));
        QVERIFY2(problem.startsWith("Cannot keep the acknowledgement in " + store.path()),
                 qPrintable(problem));
        QVERIFY(store.entries().isEmpty());
    }

    // An empty string means no problem. The same call failed just before, so this also shows that
    // the failure lost nothing.
    QCOMPARE(takeOver(), QString());
    QCOMPARE(store.entries().size(), 2);
    // In the order they were given, with who and when.
    QCOMPARE(store.entries()[0].user, QString("bob"));
    QCOMPARE(store.entries()[0].runNumber, 3);
    QCOMPARE(store.entries()[0].msecs, kNine + 1000);
    QCOMPARE(store.entries()[0].origin, QString("viewer settings"));
    QCOMPARE(store.forRun(1).byAlarm.value(acknowledged(0, 2, "").key()).user, QString("alice"));
    // Once: taken again, nothing is added; the other file's stay where they were.
    QCOMPARE(takeOver(), QString());
    // A newly opened store counts what is in the file itself, not what the first store holds in
    // memory.
    QCOMPARE(AcknowledgementStore(data).entries().size(), 2);
    settings.sync();
    QCOMPARE(settings.value("limits/kept").toString(), QString("as they were"));
    AcknowledgementStore other(otherData);
    QCOMPARE(other.takeOver(settings), QString());
    QCOMPARE(other.entries().size(), 1);
    QCOMPARE(other.entries().first().user, QString("carol"));
    settings.beginGroup("acknowledged");
    // Both data files have been taken over by now, so no group may remain under "acknowledged";
    // one left behind would be offered again at the next start.
    QVERIFY(settings.childGroups().isEmpty());
    settings.endGroup();
}

// Gives the tests a QCoreApplication, which the file watch needs for its events, without asking
// for a display.
QTEST_GUILESS_MAIN(TestAcknowledgementStore)
#include "tst_acknowledgementstore.moc"
