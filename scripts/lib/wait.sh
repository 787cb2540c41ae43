# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# Bounded waits for the scripts (sourced).

# Runs a command every 0.1 s until it succeeds, for at most the given whole seconds; if it
# never does, prints the message (what did not happen) and fails.
#   wait_for 5 "the simulator did not make its link within 5 s" test -e "$link"
wait_for() {
  local seconds=$1 message=$2 i
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  "$@" >/dev/null 2>&1 && return 0
  echo "$message" >&2
  return 1
}
