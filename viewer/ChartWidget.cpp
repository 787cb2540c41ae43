#include "ChartWidget.h"

#include "ChartPainter.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kPanStep = 0.2;
constexpr double kSmallestSpanMsecs = 120000.0;

} // namespace

ChartWidget::ChartWidget(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(480, 300);
}

void ChartWidget::setChart(const ChartData &chart, const QString &title)
{
    m_chart = chart;
    m_title = title;
    showWholeRun();
}

void ChartWidget::chartGrew(const ChartData &chart)
{
    const double oldEnd = ChartPainter::fullRange(m_chart).second;
    const bool showedEnd = m_x1 >= oldEnd;
    m_chart = chart;
    if (showedEnd) {
        const double span = m_x1 - m_x0;
        const auto [first, last] = ChartPainter::fullRange(m_chart);
        m_x1 = last;
        m_x0 = (m_x0 <= first) ? first : last - span;
    }
    update();
    if (m_pointerX >= 0)
        updateReadout(m_pointerX);
}

void ChartWidget::showWholeRun()
{
    std::tie(m_x0, m_x1) = ChartPainter::fullRange(m_chart);
    update();
}

void ChartWidget::zoom(double factor, double aroundMsecs)
{
    const auto [first, last] = ChartPainter::fullRange(m_chart);
    double span = std::clamp((m_x1 - m_x0) / factor, kSmallestSpanMsecs, last - first);
    const double where = (aroundMsecs - m_x0) / (m_x1 - m_x0);
    m_x0 = aroundMsecs - where * span;
    m_x0 = std::clamp(m_x0, first, last - span);
    m_x1 = m_x0 + span;
    update();
}

void ChartWidget::pan(double fraction)
{
    const auto [first, last] = ChartPainter::fullRange(m_chart);
    const double span = m_x1 - m_x0;
    m_x0 = std::clamp(m_x0 + fraction * span, first, last - span);
    m_x1 = m_x0 + span;
    update();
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
    QString text = QDateTime::fromMSecsSinceEpoch(qint64(m_chart.x[row]))
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    for (const ChartSeries &s : m_chart.series) {
        const double v = s.y[row];
        text += QStringLiteral("   Vin %1: %2")
                    .arg(s.channel)
                    .arg(std::isnan(v) ? QStringLiteral("-") : QString::number(v) + ' ' + s.unit);
    }
    emit readout(text.trimmed());
    update();
}

void ChartWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChartPainter chart(m_chart, m_x0, m_x1);
    chart.paint(painter, rect(), m_title);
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
}

void ChartWidget::wheelEvent(QWheelEvent *event)
{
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
    m_pointerX = -1;
    emit readout(QString());
    update();
}
