// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"

#include <QFile>

// Helpers that read and write log files whole, pick out their data rows, and build the text
// expected of a run with one channel in use. A file that cannot be opened reads as empty and is
// silently left unwritten.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool isDataRow(const QByteArray &line)
{
    // Index 2 is the first slash of "12/18/2026", but 'a' in "Start" and 'T' in the ranges line.
    return line.size() > 2 && line[2] == '/';
}

QList<QByteArray> dataRowsOf(const QByteArray &file)
{
    QList<QByteArray> rows;
    // Splitting at the line feed leaves each row its carriage return.
    for (const QByteArray &line : file.split('\n'))
        if (isDataRow(line))
            rows << line;
    return rows;
}

QStringList typeKRanges()
{
    QStringList ranges(kChannelCount, QStringLiteral("Not Used"));
    ranges[0] = QStringLiteral("Type K");
    return ranges;
}

std::array<QByteArray, kChannelCount> firstChannelValues(const QByteArray &first)
{
    std::array<QByteArray, kChannelCount> values;
    values[0] = first;
    return values;
}

QByteArray typeKRun(const QByteArray &name, const QList<QByteArray> &vin0, bool stop)
{
    QByteArray text = "Start," + name
                      + "\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
                        ",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,"
                        "Not Used\r\n";
    int minute = 0;
    // Readings are stamped 09:10, 09:11 and so on, so fifty fit before the minute passes 59. Seven
    // commas close the row for the empty channels.
    for (const QByteArray &v : vin0)
        text += "12/18/2026,09:" + QByteArray::number(10 + minute++) + ',' + v + ",,,,,,,\r\n";
    return stop ? text + "Stop," + name + "\r\n" : text;
}
