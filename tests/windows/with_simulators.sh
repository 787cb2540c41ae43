#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# Runs a command with the simulated module on the link PORTS/com1 and a module that hangs
# up after its first reading on PORTS/com2:  with_simulators.sh SIMULATOR PORTS COMMAND...
set -euo pipefail
simulator=$1 ports=$2
source "$(dirname "$0")/../../scripts/lib/wait.sh"
shift 2
mkdir -p "$ports"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
"$simulator" --link "$ports/com1" >"$ports/com1.log" 2>&1 &
pids+=($!)
"$simulator" --hang-up-after 1 --link "$ports/com2" >"$ports/com2.log" 2>&1 &
pids+=($!)
both_linked() { [ -e "$ports/com1" ] && [ -e "$ports/com2" ]; }
wait_for 5 "the simulated modules did not make their links in $ports within 5 s" both_linked \
  || { cat "$ports/com1.log" "$ports/com2.log" >&2; exit 1; }
"$@"
