// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"
#include "publish/CatchUpProgress.h"

#include <QTemporaryDir>
#include <QTest>

// The publisher's catch-up of a backlog, told in its log as it goes.
class TestCatchUp : public QObject {
    Q_OBJECT
private slots:
    void tellsRowsSentAndLeftThenCaughtUp();
};

void TestCatchUp::tellsRowsSentAndLeftThenCaughtUp()
{
    // A file of 10,000 rows of 50 bytes; a look reads 1,000 bytes.
    QTemporaryDir dir;
    const QString path = dir.filePath("8018.txt");
    writeAll(path, QByteArray(10000 * 50, 'x'));
    QStringList told;
    CatchUpProgress progress([&told](const QString &line) { told << line; }, 1000,
                             std::chrono::milliseconds(20));
    progress.start(path);
    QTest::qWait(100);
    QVERIFY2(told.isEmpty(), qPrintable(told.join('\n'))); // nothing sent yet: nothing to tell

    for (qint64 row = 1; row <= 2001; ++row)
        progress.rowSent(row * 50);
    QTRY_VERIFY(!told.isEmpty());
    QCOMPARE(
        told.first(),
        QString("catching up with %1: 2,001 rows sent, about 7,999 rows left (0.4 MB).").arg(path));

    // All but less than a look: caught up, told once.
    progress.rowSent(10000 * 50 - 500);
    QTRY_VERIFY(told.last().startsWith("caught up"));
    QCOMPARE(told.last(), QString("caught up with %1: 2,002 rows sent; following it.").arg(path));
    const qsizetype lines = told.size();
    QTest::qWait(100);
    QCOMPARE(told.size(), lines);
}

QTEST_GUILESS_MAIN(TestCatchUp)
#include "tst_catchup.moc"
