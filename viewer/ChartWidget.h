#pragma once

#include "viewlog/ChartData.h"

#include <QString>
#include <QWidget>

// The chart of the chosen run on screen: the wheel or + and - zoom the time around the
// pointer, dragging or the arrow keys pan, Home or a double click shows the whole run
// again, and the time and values of the row under the pointer follow it.
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget *parent = nullptr);

    void setChart(const ChartData &chart, const QString &title);
    // The run grew: a view that showed the run's end keeps showing it.
    void chartGrew(const ChartData &chart);
    const ChartData &chart() const { return m_chart; }
    const QString &title() const { return m_title; }
    double viewStart() const { return m_x0; }
    double viewEnd() const { return m_x1; }

public slots:
    void showWholeRun();
    void zoom(double factor, double aroundMsecs);
    void pan(double fraction);

signals:
    void readout(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double timeAt(double px) const;
    void updateReadout(double px);

    ChartData m_chart;
    QString m_title;
    double m_x0 = 0;
    double m_x1 = 1;
    bool m_dragging = false;
    double m_dragFrom = 0;
    double m_dragX0 = 0;
    double m_pointerX = -1;
};
