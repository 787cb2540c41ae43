// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "chart/ImageExport.h"

#include "chart/ChartPainter.h"
#include "platform/OutputTarget.h"
#include "viewlog/LogLines.h"
#include "viewlog/RunListing.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#ifdef TC8018_SVG_EXPORT
#include <QSvgGenerator>
#endif

namespace {

// Every format draws at the PNG's resolution, so that a font's point size gives the same
// pixels in all of them: an SVG drawn at its own 72 dpi has text a quarter smaller.
constexpr int kDotsPerInch = 96;
constexpr double kPointsPerInch = 72;

QString endingsText()
{
    QStringList endings;
    for (const QString &ending : imageEndings())
        endings << QLatin1Char('.') + ending;
    const QString last = endings.takeLast();
    return endings.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// What an image shows: the chart over [x0, x1], and the alarms' bands and marks when given.
struct Picture {
    const ChartData &chart;
    double x0 = 0;
    double x1 = 0;
    QSize size;
    const RunSummary &run;
    const ChartAlarms *alarms = nullptr;
};

void paintChart(QPaintDevice &device, const Picture &picture)
{
    QPainter painter(&device);
    ChartPainter chart(picture.chart, picture.x0, picture.x1);
    chart.setAlarms(picture.alarms);
    chart.paint(painter, QRectF(QPointF(0, 0), picture.size), chartTitle(picture.run));
}

bool encodePng(QBuffer &out, const Picture &picture, QString *error, int quality)
{
    return pngOf(chartPicture(picture.chart, picture.x0, picture.x1, picture.size, picture.run,
                              picture.alarms),
                 &out, error, quality);
}

void encodePdf(QBuffer &out, const Picture &picture)
{
    QPdfWriter pdf(&out);
    pdf.setTitle(imageDocumentTitle(picture.run));
    pdf.setCreator(QStringLiteral("tc8018-view"));
    pdf.setResolution(kDotsPerInch);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageSize(QPageSize(QSizeF(picture.size) * (kPointsPerInch / kDotsPerInch),
                              QPageSize::Point, QString(), QPageSize::ExactMatch));
    paintChart(pdf, picture);
}

#ifdef TC8018_SVG_EXPORT
void encodeSvg(QBuffer &out, const Picture &picture)
{
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setResolution(kDotsPerInch);
    svg.setSize(picture.size);
    svg.setViewBox(QRect(QPoint(0, 0), picture.size));
    // The generator writes the title into the XML as it is given: a test name typed as
    // markup would otherwise stand in the drawing as elements, a script among them.
    svg.setTitle(imageDocumentTitle(picture.run).toHtmlEscaped());
    paintChart(svg, picture);
}
#endif

// Writes the file whole or not at all. Unbuffered, each write's count is checked: Qt's
// buffered file reports success for a write that the disk cut short.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    const OutputTarget target = OutputTarget::of(path);
    QSaveFile whole(target.path);
    // A folder where the viewer may write the file but not a new one beside it.
    whole.setDirectWriteFallback(true);
    QFile into(target.path); // a device or a pipe, written into
    QFileDevice &file = target.special ? static_cast<QFileDevice &>(into) : whole;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    for (qint64 at = 0; at < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + at, bytes.size() - at);
        if (written <= 0) {
            *error = file.errorString();
            return false;
        }
        at += written;
    }
    if (!target.special && !whole.commit()) {
        *error = whole.errorString();
        return false;
    }
    return true;
}

} // namespace

QImage chartPicture(const ChartData &chart, double x0, double x1, const QSize &size,
                    const RunSummary &run, const ChartAlarms *alarms)
{
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(kDotsPerInch / 0.0254));
    image.setDotsPerMeterY(qRound(kDotsPerInch / 0.0254));
    paintChart(image, Picture{chart, x0, x1, size, run, alarms});
    return image;
}

bool pngOf(const QImage &picture, QIODevice *out, QString *error, int quality)
{
    QImageWriter writer(out, "png");
    writer.setQuality(quality);
    if (!writer.write(picture)) {
        *error = QStringLiteral("the PNG could not be made: %1").arg(writer.errorString());
        return false;
    }
    return true;
}

QStringList imageEndings()
{
    QStringList endings{QStringLiteral("png"), QStringLiteral("pdf")};
#ifdef TC8018_SVG_EXPORT
    endings << QStringLiteral("svg");
#endif
    return endings;
}

QString imageFilters()
{
    QStringList filters{QObject::tr("PNG images (*.png)"), QObject::tr("PDF documents (*.pdf)")};
#ifdef TC8018_SVG_EXPORT
    filters << QObject::tr("SVG drawings (*.svg)");
#endif
    return filters.join(QStringLiteral(";;"));
}

QString chartTitle(const RunSummary &run)
{
    return QStringLiteral("Run %1: %2").arg(run.number).arg(LogLines::isolated(run.testName));
}

QString imageDocumentTitle(const RunSummary &run)
{
    if (run.rows == 0)
        return chartTitle(run) + QStringLiteral(" (no rows)");
    return chartTitle(run)
           + QStringLiteral(" (%1 to %2)")
                 .arg(RunListing::when(run.firstStamp), RunListing::when(run.lastStamp));
}

bool chartImage(const QString &ending, const ChartData &chart, double x0, double x1,
                const QSize &size, const RunSummary &run, QByteArray *bytes, QString *error,
                const ChartAlarms *alarms, int pngQuality)
{
    const Picture picture{chart, x0, x1, size, run, alarms};
    QBuffer image;
    image.open(QIODevice::WriteOnly);
    if (ending == QLatin1String("png")) {
        if (!encodePng(image, picture, error, pngQuality))
            return false;
    } else if (ending == QLatin1String("pdf")) {
        encodePdf(image, picture);
#ifdef TC8018_SVG_EXPORT
    } else if (ending == QLatin1String("svg")) {
        encodeSvg(image, picture);
#endif
    } else {
        *error = QStringLiteral(".%1 is not an image format this program writes").arg(ending);
        return false;
    }
    *bytes = image.data();
    return true;
}

bool saveChartImage(const QString &path, const ChartData &chart, double x0, double x1,
                    const QSize &size, const RunSummary &run, QString *error,
                    const ChartAlarms *alarms, const std::function<bool()> &cancelled)
{
    const QString ending = QFileInfo(path).suffix().toLower();
    if (!imageEndings().contains(ending)) {
        *error = ending.isEmpty()
                     ? QStringLiteral("the name has no ending to choose the image format; "
                                      "end it in %1")
                           .arg(endingsText())
                     : QStringLiteral(".%1 is not an image format this program writes; end "
                                      "the name in %2")
                           .arg(QFileInfo(path).suffix(), endingsText());
        return false;
    }
    // Made in memory first, so that a failing disk is told by the file, with its reason.
    QByteArray image;
    if (!chartImage(ending, chart, x0, x1, size, run, &image, error, alarms))
        return false;
    if (cancelled && cancelled()) {
        *error = QStringLiteral("cancelled");
        return false;
    }
    return writeWhole(path, image, error);
}
