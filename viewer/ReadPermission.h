// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

// Why this user may not read a file, when permissions are the reason: the file or the
// folder that refuses, its owner, group and mode, and the group to ask for; empty when
// the file can be read or fails for another reason.
QString readPermissionProblem(const QString &path);

// "cannot read PATH: REASON. ADVICE", or, when permissions are the reason, the problem
// above instead of the reason and the advice.
QString cannotReadText(const QString &path, const QString &reason, const QString &advice);
