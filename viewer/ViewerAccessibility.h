// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "viewlog/ChartData.h"

#include <QString>
#include <QStringList>

class ChartWidget;
class QAbstractItemView;
class QLabel;
class QMenu;
class QTreeWidget;

// What a screen reader and a keyboard-only operator get of the viewer's window.
namespace ViewerAccessibility {

// Names the window's parts and gives the chart its accessible role.
void nameParts(QTreeWidget *runList, ChartWidget *chart, QLabel *readout, QLabel *note);
// Adds to the View menu what the mouse alone did: panning, and moving between the panes.
void addKeyboardActions(QMenu *view, QTreeWidget *runList, ChartWidget *chart);
// Home and End move to the list's first and last rows rather than the chart's; Shift+F10
// opens its context menu, as the Menu key does.
void keepListKeys(QAbstractItemView *list);
// The chart in words: the run, its time span, each channel's last value, minimum and
// maximum, and the alarms active now (none when the list is empty).
QString chartDescription(const RunData &run, const ChartData &chart,
                         const QStringList &activeAlarms);
// Gives the chart the name and description of the run it shows (run 0: none chosen).
void describeChart(ChartWidget *chart, const RunData &run, const QStringList &activeAlarms);

} // namespace ViewerAccessibility
