// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "Measurements.h"

#include <QString>

#include <vector>

// The window's exports of a 2-million-row run: how soon the window answers meanwhile, the
// workbook's time against --xlsx of the same run, and Cancel to the window idle.
std::vector<Figure> windowExportFigures(const QString &viewer, const QString &work);
