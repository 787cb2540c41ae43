// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ImageExport.h"

#include "ChartPainter.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSvgGenerator>

// Draws the chart with one ChartPainter either into an SVG document or into a bitmap saved as PNG.
// Only a name ending in \".svg\", in either case, selects SVG; any other name gets PNG data,
// whatever its extension. `error` is set only on failure and must not be null.
bool saveChartImage(const QString &path, const ChartData &chart, double x0, double x1,
                    const QSize &size, const QString &title, QString *error)
{
    const ChartPainter painter(chart, x0, x1);
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = file.errorString();
            return false;
        }
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QPainter p(&svg);
        painter.paint(p, QRectF(QPointF(0, 0), size), title);
        // QSvgGenerator writes the document to its device when painting ends, so this has to come
        // before the file's error is looked at.
        p.end();
        if (file.error() != QFile::NoError) {
            *error = file.errorString();
            return false;
        }
        return true;
    }
    QImage image(size, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is handed to the writer.
        QPainter p(&image);
        painter.paint(p, QRectF(QPointF(0, 0), size), title);
    }
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        *error = writer.errorString();
        return false;
    }
    return true;
}
