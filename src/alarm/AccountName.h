// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QString>

// The name of the account this process runs as, from the system's user database; empty
// when the system cannot tell it.
QString accountName();
