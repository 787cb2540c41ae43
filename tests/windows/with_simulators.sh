#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# Runs a command with the simulated module on the link PORTS/com1 and a module that hangs
# up after its first reading on PORTS/com2:  with_simulators.sh SIMULATOR PORTS COMMAND...
set -euo pipefail
simulator=$1 ports=$2
shift 2
mkdir -p "$ports"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
"$simulator" --link "$ports/com1" >"$ports/com1.log" 2>&1 &
pids+=($!)
"$simulator" --hang-up-after 1 --link "$ports/com2" >"$ports/com2.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$ports/com1" ] && [ -e "$ports/com2" ] && break; sleep 0.05; done
[ -e "$ports/com1" ] && [ -e "$ports/com2" ] || { echo "the simulated modules did not start" >&2; exit 1; }
"$@"
