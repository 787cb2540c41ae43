// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "AlarmList.h"

#include "AlarmOverlay.h"
#include "alarm/AlarmText.h"

#include <QHeaderView>

AlarmList::AlarmList(QWidget *parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setHeaderLabels({tr("Channel"), tr("Alarm"), tr("Start"), tr("End"), tr("Extreme")});
    setAccessibleName(tr("Alarms of the chosen run"));
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        emit alarmPicked(item->data(Start, Qt::UserRole).toLongLong(),
                         item->data(End, Qt::UserRole).toLongLong());
    });
}

void AlarmList::showAlarms(const QVector<Alarm> &alarms, const RunData &run, bool following)
{
    clear();
    QList<QTreeWidgetItem *> items;
    for (const Alarm &a : alarms) {
        auto *item = new QTreeWidgetItem;
        item->setText(Channel, a.channelText());
        item->setText(What, a.what());
        item->setText(Start, AlarmText::when(a, run, false));
        const bool active = a.active() && following;
        item->setText(End, active       ? tr("active")
                           : a.active() ? tr("to the run's end")
                                        : AlarmText::when(a, run, true));
        item->setText(Extreme, AlarmText::extreme(a, run));
        const qint64 from = a.startRow >= 0 && a.kind != Alarm::Kind::Stale
                                ? run.rows.minuteMsecs(a.startRow)
                                : a.startMsecs;
        const qint64 to = a.endRow >= 0 ? run.rows.minuteMsecs(a.endRow)
                          : a.active()  ? (run.rows.isEmpty() ? from : run.rows.minuteMsecs(run.rows.size() - 1))
                                        : a.endMsecs;
        item->setData(Start, Qt::UserRole, from);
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
        const bool activeA = a->font(0).bold(), activeB = b->font(0).bold();
        if (activeA != activeB)
            return activeA;
        return a->data(Start, Qt::UserRole).toLongLong()
               > b->data(Start, Qt::UserRole).toLongLong();
    });
    addTopLevelItems(items);
    for (int c = 0; c < columnCount(); ++c)
        resizeColumnToContents(c);
}
