// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "AlarmStatus.h"

#include "chart/AlarmOverlay.h"
#include "alarm/AlarmText.h"

#include <QStatusBar>

AlarmStatus::AlarmStatus(QStatusBar *bar)
    : QLabel(bar)
{
    setObjectName(QStringLiteral("alarmStatus"));
    setAccessibleDescription(tr("The worst active alarm"));
    setTextFormat(Qt::PlainText);
    hide();
    // Permanent: a message shown meanwhile goes beside it, never over it.
    bar->addPermanentWidget(this, 1);
}

const Alarm *AlarmStatus::worst(const QVector<Alarm> &alarms)
{
    const Alarm *worst = nullptr;
    for (const Alarm &a : alarms)
        if (a.active()
            && (!worst || a.level > worst->level
                || (a.level == worst->level && a.startMsecs > worst->startMsecs)))
            worst = &a;
    return worst;
}

void AlarmStatus::showWorst(const QVector<Alarm> &alarms, const RunData &run, bool following)
{
    const Alarm *alarm = following ? worst(alarms) : nullptr;
    if (!alarm) {
        clear();
        setAccessibleName(QString());
        hide();
        return;
    }
    const QColor colour = AlarmOverlay::levelColour(alarm->level);
    setStyleSheet(QStringLiteral("QLabel { font-weight: bold; border-left: 4px solid %1; "
                                 "padding-left: 4px; }")
                      .arg(colour.name()));
    setText(tr("Alarm: %1").arg(AlarmText::summary(*alarm, run)));
    setToolTip(text());
    // Its name is its text, so that a screen reader reads it as it changes.
    setAccessibleName(text());
    show();
}
