#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for checking log contents byte for byte.
QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &bytes);
