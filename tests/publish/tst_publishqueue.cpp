// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"
#include "publish/PublishQueue.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kStart = "Start,oven\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                          ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                          "Not Used\r\n";
const QByteArray kRows = "12/18/2026,09:01,+0025.1,,,,,,,\r\n"
                         "12/18/2026,09:02,+0025.2,,,,,,,\r\n"
                         "12/18/2026,09:03,+0025.3,,,,,,,\r\n";

} // namespace

// The data file as the publisher's queue, without a peer: which offset the state keeps as
// messages are sent and delivered, and which file it goes on with.
class TestPublishQueue : public QObject {
    Q_OBJECT
private slots:
    void offsetWaitsForEveryMessageBeforeIt();
    void changeIsToldInTheLogsWords_data();
    void changeIsToldInTheLogsWords();

private:
    struct Queue {
        explicit Queue(const QString &path, const QString &statePath)
            : queue({path, statePath, QStringLiteral("oven"), QTimeZone::utc()}, {},
                    [this](const QString &message) { told << message; })
        {}
        QStringList told;
        PublishQueue queue;
    };
    // Takes every line the queue reads now: each row sent as message mid, mid + 1, ...
    // from `mid`; the row starts in order.
    static QList<qint64> takeAll(PublishQueue &queue, int mid)
    {
        QList<qint64> rows;
        PublishQueue::Line line;
        while (queue.next(&line)) {
            FollowedLog::Ahead ahead = queue.lineAhead(line);
            if (ahead.event.kind == BlockReader::Kind::Row) {
                queue.sent(mid++, line.start);
                rows << line.start;
            }
            queue.take(std::move(ahead));
            queue.done(line);
        }
        return rows;
    }
    QTemporaryDir m_dir;
};

void TestPublishQueue::offsetWaitsForEveryMessageBeforeIt()
{
    const QString path = m_dir.filePath(QStringLiteral("offsets.txt"));
    const QString statePath = m_dir.filePath(QStringLiteral("offsets.json"));
    writeAll(path, kStart + kRows);
    const qint64 end = kStart.size() + kRows.size();
    {
        Queue first(path, statePath);
        qint64 acknowledgements = -1;
        first.queue.open(end, &acknowledgements);
        first.queue.rewind(0);
        // A line not taken is read again.
        PublishQueue::Line line;
        QVERIFY(first.queue.next(&line));
        QVERIFY(first.queue.next(&line));
        QCOMPARE(line.start, 0);

        const QList<qint64> rows = takeAll(first.queue, 1);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(first.queue.run().testName, QStringLiteral("oven"));
        QCOMPARE(first.queue.run().rows, 3);
        // The start block needs no message: the offset is past it until the first row.
        QCOMPARE(first.queue.committed(), rows[0]);
        first.queue.sent(4, rows[2]); // an alarm of the last row, which waits with it
        first.queue.delivered(2);
        QCOMPARE(first.queue.committed(), rows[0]);
        first.queue.delivered(1);
        QCOMPARE(first.queue.committed(), rows[2]);
        first.queue.delivered(3);
        QCOMPARE(first.queue.committed(), rows[2]);
        first.queue.delivered(4);
        QCOMPARE(first.queue.committed(), end);
        first.queue.save();
        QCOMPARE(first.told, QStringList());
    }
    {
        // Another start goes on where the peer had the rows.
        Queue again(path, statePath);
        qint64 acknowledgements = -1;
        again.queue.open(end, &acknowledgements);
        QCOMPARE(again.queue.committed(), end);
        QCOMPARE(acknowledgements, 0);
        QCOMPARE(again.told, QStringList());
    }
    {
        // The same bytes' length, other bytes: a file rewritten is published anew.
        QByteArray rewritten = kStart + kRows;
        rewritten.replace("+0025.3", "+0099.9");
        writeAll(path, rewritten);
        Queue after(path, statePath);
        qint64 acknowledgements = -1;
        after.queue.open(end, &acknowledgements);
        QCOMPARE(after.queue.committed(), 0);
        QCOMPARE(after.told.size(), 1);
        QVERIFY2(after.told.first().contains(QLatin1String("is not the file published before")),
                 qPrintable(after.told.first()));
    }
}

void TestPublishQueue::changeIsToldInTheLogsWords_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("told");
    QTest::newRow("cut short") << "cut"
                               << "was shortened";
    QTest::newRow("truncated and written again") << "rewritten"
                                                 << "was rewritten in place";
#ifdef Q_OS_UNIX
    QTest::newRow("another file renamed over it") << "renamed"
                                                  << "was replaced";
#endif
}

void TestPublishQueue::changeIsToldInTheLogsWords()
{
    QFETCH(QString, change);
    QFETCH(QString, told);
    const QString path = m_dir.filePath(change + QStringLiteral(".txt"));
    writeAll(path, kStart + kRows);
    Queue followed(path, m_dir.filePath(change + QStringLiteral(".json")));
    qint64 acknowledgements = 0;
    followed.queue.open(kStart.size() + kRows.size(), &acknowledgements);
    followed.queue.rewind(0);
    takeAll(followed.queue, 1);
    QSignalSpy changed(&followed.queue, &PublishQueue::changed);

    const QByteArray other = "Start,other\r\n" + kRows + kRows + kRows; // longer
    if (change == "cut") {
        QFile file(path);
        QVERIFY(file.resize(kStart.size()));
    } else if (change == "renamed") {
        const QString replacement = m_dir.filePath(QStringLiteral("replacement.txt"));
        writeAll(replacement, other);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(replacement, path));
    } else {
        writeAll(path, other);
    }
    PublishQueue::Line line;
    QVERIFY(!followed.queue.next(&line)); // nothing of another file
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toString(), told);
}

QTEST_GUILESS_MAIN(TestPublishQueue)
#include "tst_publishqueue.moc"
