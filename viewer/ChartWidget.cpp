// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ChartWidget.h"

#include "chart/ChartPainter.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// One wheel notch or key press zooms by this factor; zooming out uses its inverse, so one step in
// and one out restore the span unless a limit cut it.
constexpr double kZoomStep = 1.25;
constexpr double kPanStep = 0.2;
constexpr double kSmallestSpanMsecs = 120000.0;
// Room a followed view keeps after its last row, so that new rows fall inside it.
constexpr double kFollowRoom = 0.02;

} // namespace

ChartWidget::ChartWidget(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(480, 300);
}

// The axis choice belongs to the widget and is put on each new chart, so it outlives the data.
void ChartWidget::setChart(const ChartData &chart, const QString &title)
{
    m_chart = chart;
    m_chart.setAxisChoice(m_axisChoice);
    m_title = title;
    showWholeRun();
}

void ChartWidget::setAxisChoice(ChartData::AxisChoice choice)
{
    m_axisChoice = choice;
    m_chart.setAxisChoice(choice);
    changed();
}

// Adds new rows to the chart and, if the view reached the last row, keeps following it. New rows
// that fit the painted picture are drawn on top of it; otherwise the view moves or the whole chart
// is painted again.
void ChartWidget::appendRows(const RunData &run, qsizetype firstNew)
{
    const qsizetype before = m_chart.x.size();
    const qsizetype segmentsBefore = m_chart.segments.size();
    // Taken before the append, since afterwards the last row is a new one and may lie beyond the
    // view.
    const bool showedEnd = m_chart.x.isEmpty() || m_x1 >= m_chart.x.last();
    const QVector<int> axesBefore = m_chart.axisChannels;
    const QStringList unitsBefore = m_chart.axisUnits;
    m_chart.appendRows(run, firstNew);
    if (before == 0) {
        showWholeRun();
    } else if (showedEnd && !m_chart.x.isEmpty()) {
        const double last = m_chart.x.last();
        // The cached picture can be extended only if nothing already on it changes: same view,
        // segments, axes and units, and each new value within its axis's painted range. A NaN has
        // no value to fit, so it passes.
        bool fits = m_paintedValid && last <= m_x1 && m_chart.x.size() > before
                    && m_chart.segments.size() == segmentsBefore
                    && m_chart.axisChannels == axesBefore && m_chart.axisUnits == unitsBefore;
        for (const ChartSeries &s : m_chart.series)
            for (qsizetype i = before; fits && i < s.y.size(); ++i)
                fits = std::isnan(s.y[i]) || m_paintedRanges.value(s.axis).holds(s.y[i]);
        if (fits) {
            // The rows re-spaced within their minute move by less than a column.
            QPainter painter(&m_painted);
            // Starts at the last old row, not the first new one.
            ChartPainter(m_chart, m_x0, m_x1)
                .paintRowsFrom(painter, QRectF(m_painted.rect()), m_paintedRanges, before - 1);
            update();
        } else {
            const double span = m_x1 - m_x0;
            const double first = ChartPainter::fullRange(m_chart).first;
            // At least a minute of room: a 30-minute view would get 36 s from 2 %, so it gets 60
            // s, while a one-hour view gets 72 s.
            const double room = std::max(60000.0, kFollowRoom * span);
            m_x1 = std::max(last + room, m_x1);
            // A view that starts at the run's beginning stays there and grows; any other keeps its
            // span and slides along.
            m_x0 = (m_x0 <= first) ? first : m_x1 - span;
            changed();
        }
    } else {
        changed();
    }
    if (m_pointerX >= 0)
        updateReadout(m_pointerX);
}

void ChartWidget::setAlarms(const ChartAlarms &alarms)
{
    m_alarms = alarms;
    changed();
}

// Call after any change to the data, axes, alarms or view: it drops the cached picture, which
// paintEvent would otherwise show again.
void ChartWidget::changed()
{
    m_paintedValid = false;
    update();
    // The pointer has not moved, but what lies under it has.
    if (m_pointerX >= 0)
        updateReadout(m_pointerX);
}

void ChartWidget::showWholeRun()
{
    std::tie(m_x0, m_x1) = ChartPainter::fullRange(m_chart);
    changed();
}

void ChartWidget::showSpan(double x0, double x1)
{
    m_x0 = x0;
    m_x1 = std::max(x1, x0 + kSmallestSpanMsecs);
    // A zoom by 1 keeps the span but brings the view inside the run's range.
    zoom(1.0, (m_x0 + m_x1) / 2);
}

// Keeps the given time at the same place in the view, unless the run's edges get in the way. A
// view of 0 to 100 minutes zoomed by 1.25 around minute 25 becomes 5 to 85: the span is 80 and
// minute 25 is still a quarter of the way in. The clamp needs a full range no shorter than the
// smallest span.
void ChartWidget::zoom(double factor, double aroundMsecs)
{
    const auto [first, last] = ChartPainter::fullRange(m_chart);
    double span = std::clamp((m_x1 - m_x0) / factor, kSmallestSpanMsecs, last - first);
    const double where = (aroundMsecs - m_x0) / (m_x1 - m_x0);
    m_x0 = aroundMsecs - where * span;
    m_x0 = std::clamp(m_x0, first, last - span);
    m_x1 = m_x0 + span;
    changed();
}

// The fraction is of the visible span, positive towards later times. The span stays, so at either
// end of the run the view just stops.
void ChartWidget::pan(double fraction)
{
    const auto [first, last] = ChartPainter::fullRange(m_chart);
    const double span = m_x1 - m_x0;
    m_x0 = std::clamp(m_x0 + fraction * span, first, last - span);
    m_x1 = m_x0 + span;
    changed();
}

double ChartWidget::timeAt(double px) const
{
    const QRectF plot = ChartPainter(m_chart, m_x0, m_x1).plotRect(rect());
    return m_x0 + (px - plot.left()) / plot.width() * (m_x1 - m_x0);
}

void ChartWidget::updateReadout(double px)
{
    m_pointerX = px;
    const qsizetype row = m_chart.rowAt(timeAt(px));
    if (row < 0) {
        emit readout(QString());
        return;
    }
    emit readout(ChartPainter::readout(m_chart, row));
    update();
}

void ChartWidget::paintEvent(QPaintEvent *)
{
    ChartPainter chart(m_chart, m_x0, m_x1);
    chart.setAlarms(&m_alarms);
    const QSize pixels = size() * devicePixelRatio();
    // The chart is painted into an image in device pixels and reused until it is invalidated or
    // the size changes. The pointer's line is drawn over it below, so moving the mouse does not
    // repaint the chart.
    if (!m_paintedValid || m_painted.size() != pixels) {
        m_painted = QImage(pixels, QImage::Format_RGB32);
        m_painted.setDevicePixelRatio(devicePixelRatio());
        QPainter painter(&m_painted);
        m_paintedRanges = chart.paint(painter, rect(), m_title);
        m_paintedValid = true;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, m_painted);
    if (m_pointerX >= 0) {
        const QRectF plot = chart.plotRect(rect());
        const qsizetype row = m_chart.rowAt(timeAt(m_pointerX));
        if (row >= 0) {
            const double px = plot.left() + (m_chart.x[row] - m_x0) / (m_x1 - m_x0) * plot.width();
            if (px >= plot.left() && px <= plot.right()) {
                painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
                painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
            }
        }
    }
    emit painted();
}

void ChartWidget::wheelEvent(QWheelEvent *event)
{
    // Qt gives 120 for a usual wheel notch; finer devices send less and zoom by a fraction of a
    // step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoom(std::pow(kZoomStep, steps), timeAt(event->position().x()));
    event->accept();
}

void ChartWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragFrom = event->position().x();
    m_dragX0 = m_x0;
    setCursor(Qt::ClosedHandCursor);
}

void ChartWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        const QRectF plot = ChartPainter(m_chart, m_x0, m_x1).plotRect(rect());
        const double shift = (m_dragFrom - event->position().x()) / plot.width();
        const double span = m_x1 - m_x0;
        // Each move counts from where the drag began, so the view goes back there before panning;
        // otherwise the earlier shifts would be added again.
        m_x0 = m_dragX0;
        m_x1 = m_x0 + span;
        pan(shift);
    }
    updateReadout(event->position().x());
}

void ChartWidget::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    unsetCursor();
}

void ChartWidget::mouseDoubleClickEvent(QMouseEvent *)
{
    showWholeRun();
}

void ChartWidget::keyPressEvent(QKeyEvent *event)
{
    const double middle = (m_x0 + m_x1) / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(kZoomStep, middle);
        break;
    case Qt::Key_Minus:
        zoom(1 / kZoomStep, middle);
        break;
    case Qt::Key_Left:
        pan(-kPanStep);
        break;
    case Qt::Key_Right:
        pan(kPanStep);
        break;
    case Qt::Key_Home:
    case Qt::Key_0:
        showWholeRun();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ChartWidget::leaveEvent(QEvent *)
{
    // A negative position means no pointer: no line is drawn and data changes leave the readout
    // empty.
    m_pointerX = -1;
    emit readout(QString());
    update();
}
