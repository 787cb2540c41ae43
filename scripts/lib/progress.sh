# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# How the scripts say what they do and how far, so that none is silent for long (sourced).

# Says which step of how many begins:  step 2 4 "Building tc8018 into build/"
step() { echo "== [$1/$2] $3"; }

# Runs a command as it is, and every 25 s on standard error how long it has been at it:
# for commands that say nothing for minutes (a bench's measurement, a test suite's slowest
# tests).   ticking "measuring the viewer" COMMAND...
ticking() {
  local what=$1 begun=$SECONDS ticker status=0
  shift
  (
    while sleep 25; do echo "   ... still $what ($((SECONDS - begun)) s)" >&2; done
  ) &
  ticker=$!
  "$@" || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return $status
}

# Runs a command with its output into LOG, and every 20 s shows the log's last line (a
# build tool's "[1234/6180] Building CXX object ...") and how long it has been at it.
#   logged LOG COMMAND...
logged() {
  local log=$1 begun=$SECONDS next=$((SECONDS + 20)) pid status=0 last
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if ((SECONDS >= next)); then
      next=$((SECONDS + 20))
      last=$(tail -n 1 "$log" 2>/dev/null | tr -d '\r' | cut -c1-100)
      echo "   ... $((SECONDS - begun)) s: ${last:-(nothing in $log yet)}"
    fi
  done
  wait "$pid" || status=$?
  return $status
}
