// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "platform/PlatformMapping.h"

#include <QDir>
#include <QTest>

class TestPlatformMapping : public QObject {
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
};

void TestPlatformMapping::mapping_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QString>("com2");
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<QString>("backupFile");

#ifdef Q_OS_WIN
    // The root is taken with backslashes and a closing separator and comes out with forward
    // slashes, none doubled. A device name such as \\.\COM12 must stay exactly as given.
    QTest::newRow("defaults") << QStringList{} << "COM1"
                              << "COM2"
                              << "c:/derider/data/8018.txt"
                              << "c:/derider/backup/8018.bak";
    QTest::newRow("overrides") << QStringList{"TC8018_COM1=COM7", "TC8018_COM2=\\\\.\\COM12",
                                              "TC8018_ROOT=d:\\lab\\"}
                               << "COM7"
                               << "\\\\.\\COM12"
                               << "d:/lab/derider/data/8018.txt"
                               << "d:/lab/derider/backup/8018.bak";
#else
    // The default root outside Windows is the home folder of whoever runs the test, so the
    // expected paths are built at run time.
    const QString home = QDir::homePath();
    QTest::newRow("defaults") << QStringList{} << "/dev/ttyS0"
                              << "/dev/ttyS1" << home + "/derider/data/8018.txt"
                              << home + "/derider/backup/8018.bak";
    QTest::newRow("overrides") << QStringList{"TC8018_COM1=/dev/serial/by-id/usb-adapter",
                                              "TC8018_COM2=/dev/pts/7", "TC8018_ROOT=/srv/lab/"}
                               << "/dev/serial/by-id/usb-adapter"
                               << "/dev/pts/7"
                               << "/srv/lab/derider/data/8018.txt"
                               << "/srv/lab/derider/backup/8018.bak";
    // The variable is present but empty, which has to count as not set; otherwise the files would
    // land under the root folder.
    QTest::newRow("empty root keeps home")
        << QStringList{"TC8018_ROOT="} << "/dev/ttyS0"
        << "/dev/ttyS1" << home + "/derider/data/8018.txt" << home + "/derider/backup/8018.bak";
#endif
}

void TestPlatformMapping::mapping()
{
    QFETCH(QStringList, environment);
    // Starts empty, so that the variables of the shell running the test cannot change the result.
    QProcessEnvironment env;
    // Cut at the first equals sign: the name is before it and everything after it is the value,
    // further equals signs included. "TC8018_ROOT=" gives a variable with an empty value.
    for (const QString &entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));

    const PlatformMapping mapping = PlatformMapping::fromEnvironment(env);
    QTEST(mapping.com1Device, "com1");
    QTEST(mapping.com2Device, "com2");
    QTEST(mapping.dataFile, "dataFile");
    QTEST(mapping.backupFile, "backupFile");
    // The devices are keyed by port number, so 2 has to give the second port's device.
    QCOMPARE(mapping.devices().value(2), mapping.com2Device);
}

QTEST_APPLESS_MAIN(TestPlatformMapping)
#include "tst_platformmapping.moc"
