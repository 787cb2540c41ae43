// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "ViewerAccessibility.h"

#include "ChartWidget.h"
#include "viewlog/RunListing.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include <cmath>

namespace {

// Makes the viewer's window usable by screen reader and by keyboard. nameParts() registers a
// factory that gives the chart its accessible role and sets the fixed names; describeChart() puts
// the shown run into words through chartDescription() and has to be called again whenever the run,
// its rows or its alarms change. The keyboard part adds menu actions that call the chart and the
// lists directly, and an event filter that lets a list keep keys the window also uses as
// shortcuts.
constexpr double kKeyboardPan = 0.2; // of the view, as an arrow key on the chart pans

QAccessibleInterface *chartFactory(const QString &, QObject *object)
{
    if (auto *chart = qobject_cast<ChartWidget *>(object))
        return new QAccessibleWidget(chart, QAccessible::Chart);
    // Null tells Qt that this factory does not serve the object, and Qt looks further for one that
    // does.
    return nullptr;
}

QString number(double value)
{
    return QString::number(value, 'g', 7);
}

QString channelInWords(const ChartSeries &series)
{
    // NAN stands for "nothing found yet" in all three: readings NAN, 3, 5, 2, NAN give last 2,
    // minimum 2, maximum 5.
    double last = NAN, low = NAN, high = NAN;
    for (const double y : series.y) {
        if (std::isnan(y))
            continue;
        last = y;
        low = std::isnan(low) ? y : std::min(low, y);
        high = std::isnan(high) ? y : std::max(high, y);
    }
    // last is still NAN only when the series was empty or held nothing but NANs.
    if (std::isnan(last))
        return QStringLiteral("%1: no numeric reading").arg(series.name);
    // The space belongs to the unit, so a series without one shows its numbers with no gap after
    // them.
    const QString unit = series.unit.isEmpty() ? QString() : QLatin1Char(' ') + series.unit;
    return QStringLiteral("%1: last %2%5, minimum %3%5, maximum %4%5")
        .arg(series.name, number(last), number(low), number(high), unit);
}

// An event filter made for one list and owned by it as its QObject parent, so it goes when the
// list goes and m_list does not outlive its target.
class ListKeys : public QObject {
public:
    explicit ListKeys(QAbstractItemView *list)
        : QObject(list)
        , m_list(list)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        // The cast holds because Qt sends both event types let through above as QKeyEvent.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool homeOrEnd = (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)
                               && key->modifiers() == Qt::NoModifier;
        // Qt asks with ShortcutOverride before it looks for a shortcut. Accepting it makes Home
        // arrive at the list as a plain key press instead of running the View menu's Whole Run;
        // the press itself then passes this filter untouched.
        if (event->type() == QEvent::ShortcutOverride) {
            // The list's own keys go before the window's shortcuts while it has the focus.
            if (homeOrEnd)
                event->accept();
            return false;
        }
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            // The menu opens at the middle of the current row, or at the top left corner when no
            // row is current.
            const QModelIndex current = m_list->currentIndex();
            const QPoint at =
                current.isValid() ? m_list->visualRect(current).center() : QPoint(0, 0);
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at,
                                   m_list->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(watched, &menu);
            // The key is used up here, so the list does not handle it a second time.
            return true;
        }
        return false;
    }

private:
    QAbstractItemView *m_list;
};

} // namespace

void ViewerAccessibility::keepListKeys(QAbstractItemView *list)
{
    list->installEventFilter(new ListKeys(list));
}

void ViewerAccessibility::nameParts(QTreeWidget *runList, ChartWidget *chart, QLabel *readout,
                                    QLabel *note)
{
    // A static is initialised once, so the factory is registered once however often this function
    // is called.
    static const bool installed = [] {
        QAccessible::installFactory(chartFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt keeps the first interface made for a widget: the chart's from before goes.
    QAccessible::deleteAccessibleInterface(
        QAccessible::uniqueId(QAccessible::queryAccessibleInterface(chart)));

    runList->setAccessibleName(QStringLiteral("Runs"));
    runList->setAccessibleDescription(
        QStringLiteral("The runs of the log file, one a row; choose one to chart it"));
    // The readout's name is its text, so that it is read as it changes.
    readout->setAccessibleDescription(QStringLiteral("Time and values under the pointer"));
    note->setAccessibleDescription(QStringLiteral("Notes on the chart"));
    // An empty run stands for none chosen, so the chart has a name before any file is open.
    describeChart(chart, RunData(), {});
}

void ViewerAccessibility::addKeyboardActions(QMenu *view, QTreeWidget *runList, ChartWidget *chart)
{
    // A negative step moves the view to earlier times. With the chart as context object, the
    // action does nothing once the chart is gone.
    view->addAction(QObject::tr("Pan &Earlier"), QKeySequence(Qt::CTRL | Qt::Key_Left), chart,
                    [chart] { chart->pan(-kKeyboardPan); });
    view->addAction(QObject::tr("Pan &Later"), QKeySequence(Qt::CTRL | Qt::Key_Right), chart,
                    [chart] { chart->pan(kKeyboardPan); });
    view->addSeparator();
    view->addAction(QObject::tr("Go to the &Run List"), QKeySequence(Qt::CTRL | Qt::Key_1), runList,
                    [runList] { runList->setFocus(Qt::ShortcutFocusReason); });
    view->addAction(QObject::tr("Go to the &Chart"), QKeySequence(Qt::CTRL | Qt::Key_2), chart,
                    [chart] { chart->setFocus(Qt::ShortcutFocusReason); });
}

QString ViewerAccessibility::chartDescription(const RunData &run, const ChartData &chart,
                                              const QStringList &activeAlarms)
{
    const RunSummary &summary = run.summary;
    QStringList parts;
    parts << QStringLiteral("Run %1, \"%2\", %3 rows, from %4 to %5")
                 .arg(summary.number)
                 .arg(summary.testName)
                 .arg(summary.rows)
                 .arg(RunListing::when(summary.firstStamp), RunListing::when(summary.lastStamp));
    if (chart.series.isEmpty())
        parts << QStringLiteral("No channel in use");
    for (const ChartSeries &series : chart.series)
        parts << channelInWords(series);
    parts
        << (activeAlarms.isEmpty()
                ? QStringLiteral("No alarm active")
                : QStringLiteral("Alarms active: %1").arg(activeAlarms.join(QStringLiteral("; "))));
    // Joined as sentences, each part ending in a full stop, so that a speech program pauses
    // between them.
    return parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

void ViewerAccessibility::describeChart(ChartWidget *chart, const RunData &run,
                                        const QStringList &activeAlarms)
{
    if (run.summary.number == 0) {
        chart->setAccessibleName(QStringLiteral("Chart"));
        chart->setAccessibleDescription(QStringLiteral("No run chosen"));
        return;
    }
    chart->setAccessibleName(
        QStringLiteral("Chart of run %1: %2").arg(run.summary.number).arg(run.summary.testName));
    // The series come from the widget itself, so the chart must have been set or extended before
    // this call.
    chart->setAccessibleDescription(chartDescription(run, chart->chart(), activeAlarms));
}
