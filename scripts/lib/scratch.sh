# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# A scratch folder, $work, and the background processes a script starts, listed in $pids:
# both are gone when the script exits, however it exits (sourced).
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
# Ends the script with a message saying what went wrong.
fail() { echo "FAIL: $*" >&2; exit 1; }
