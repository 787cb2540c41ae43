// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "TestFiles.h"

#include <QFile>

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
    return line.size() > 2 && line[2] == '/';
}

QList<QByteArray> dataRowsOf(const QByteArray &file)
{
    QList<QByteArray> rows;
    for (const QByteArray &line : file.split('\n'))
        if (isDataRow(line))
            rows << line;
    return rows;
}

QStringList typeKRanges()
{
    QStringList ranges(8, QStringLiteral("Not Used"));
    ranges[0] = QStringLiteral("Type K");
    return ranges;
}

std::array<QByteArray, 8> firstChannelValues(const QByteArray &first)
{
    std::array<QByteArray, 8> values;
    values[0] = first;
    return values;
}
