// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "AlarmList.h"

#include "chart/AlarmOverlay.h"
#include "alarm/AlarmText.h"

#include <QHeaderView>

// Fills a tree with one row per alarm of a run and reports which alarm was picked. showAlarms
// rebuilds all rows from the alarms and the run; column Channel's user data holds the alarm's
// index, while Start and End hold the times in milliseconds that activating a row sends through
// alarmPicked. selectedAlarms maps the selection back to those indices, and showAlarms uses it to
// carry the selection across a rebuild.
AlarmList::AlarmList(QWidget *parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setHeaderLabels({tr("Channel"), tr("Alarm"), tr("Start"), tr("End"), tr("Extreme"),
                     tr("Acknowledged")});
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAccessibleName(tr("Alarms of the chosen run"));
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        emit alarmPicked(item->data(Start, Qt::UserRole).toLongLong(),
                         item->data(End, Qt::UserRole).toLongLong());
    });
}

void AlarmList::showAlarms(const QVector<Alarm> &alarms, const RunData &run, bool following)
{
    // A row that starts or ends an alarm must not take the operator's selection away: the
    // next Acknowledge would then take every alarm.
    const QVector<qsizetype> selected = selectedAlarms();
    // Read before clear(), which deletes the items. Selection and current row are kept by index,
    // so they stay right only while an alarm keeps its place in the vector.
    const QVariant current =
        currentItem() ? currentItem()->data(Channel, Qt::UserRole) : QVariant();
    clear();
    QList<QTreeWidgetItem *> items;
    for (qsizetype index = 0; index < alarms.size(); ++index) {
        const Alarm &a = alarms[index];
        auto *item = new QTreeWidgetItem;
        item->setData(Channel, Qt::UserRole, index);
        item->setText(Channel, a.channelText());
        item->setText(What, a.what());
        item->setText(Start, AlarmText::when(a, run, false));
        // Only a followed run has active rows; otherwise an ongoing alarm reads "to the run's
        // end". Latched means the condition has ended but the alarm still counts as active.
        const bool active = a.active() && following;
        const bool latched = active && !a.ongoing();
        item->setText(End, latched       ? tr("%1, latched").arg(AlarmText::when(a, run, true))
                           : active      ? tr("active")
                           : a.ongoing() ? tr("to the run's end")
                                         : AlarmText::when(a, run, true));
        item->setText(Extreme, AlarmText::extreme(a, run));
        item->setText(Acknowledged, a.acknowledged() ? AlarmText::acknowledgedText(a)
                                    : active         ? tr("not yet")
                                                     : QString());
        const qint64 from = a.startRow >= 0 && a.kind != Alarm::Kind::Stale
                                ? run.rows.minuteMsecs(a.startRow)
                                : a.startMsecs;
        // An ongoing alarm has no end of its own, so the last row's minute stands in, or its start
        // when the run has no rows.
        const qint64 to = a.endRow >= 0 ? run.rows.minuteMsecs(a.endRow)
                          : a.ongoing() ? (run.rows.isEmpty() ? from : run.rows.minuteMsecs(run.rows.size() - 1))
                                        : a.endMsecs;
        item->setData(Start, Qt::UserRole, from);
        // Start and end can come from different sources, a row or the alarm itself, so an end
        // before the start is raised to it.
        item->setData(End, Qt::UserRole, std::max(from, to));
        item->setForeground(What, AlarmOverlay::levelColour(a.level).darker(130));
        if (active)
            for (int c = 0; c < columnCount(); ++c) {
                QFont font = item->font(c);
                font.setBold(true);
                item->setFont(c, font);
            }
        items << item;
    }
    // Active alarms first, each group latest first: what is wrong now, then what was.
    std::stable_sort(items.begin(), items.end(), [](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        // Bold doubles as the active flag here. Active alarms from 09:05 and 09:10 and an ended
        // one from 09:20 sort as 09:10, 09:05, 09:20.
        const bool activeA = a->font(0).bold(), activeB = b->font(0).bold();
        if (activeA != activeB)
            return activeA;
        return a->data(Start, Qt::UserRole).toLongLong()
               > b->data(Start, Qt::UserRole).toLongLong();
    });
    addTopLevelItems(items);
    for (QTreeWidgetItem *item : items) {
        const qsizetype index = item->data(Channel, Qt::UserRole).toLongLong();
        // NoUpdate moves the current row without touching the selection, which the next statement
        // restores.
        if (current.isValid() && index == current.toLongLong())
            setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        item->setSelected(selected.contains(index));
    }
    for (int c = 0; c < columnCount(); ++c)
        resizeColumnToContents(c);
}

QVector<qsizetype> AlarmList::selectedAlarms() const
{
    QVector<qsizetype> indices;
    for (const QTreeWidgetItem *item : selectedItems())
        indices << item->data(Channel, Qt::UserRole).toLongLong();
    return indices;
}
