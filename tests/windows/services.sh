# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# What a test of a Windows service under Wine needs (sourced after prefix.sh, with the
# test's copy of the prefix in WINEPREFIX): boot, which starts Wine's service manager as at
# a boot, with the event log's channel in $work/services.log; win NAME COMMAND..., a Windows
# command with its output in $work/NAME.out, read back by output NAME; and a service's
# state and exit codes as sc query tells them.
# Wine's event log keeps nothing: it writes each event to the event log debug channel,
# which the tests read from the service manager's standard error.

# Wine ends its service manager, and the services with it, when the last program ends:
# the server stays up here. The manager starts with the first program, and its standard
# error, which the services inherit, takes the event log's channel.
boot() {
  wineserver -p
  WINEDEBUG=err+eventlog,warn+eventlog,trace+eventlog wine cmd /c exit >>"$work/services.log" 2>&1 </dev/null
}
# Each Windows command with its output in a file of its own: a service started meanwhile
# must not hold the test's pipes.
win() {
  local name=$1
  shift
  wine "$@" >"$work/$name.out" 2>&1 </dev/null
}
output() { tr -d '\r' <"$work/$1.out"; }
state() { win query sc query "$1" && output query | sed -n 's/^ *STATE *: [0-9]* *//p'; }
in_state() { [ "$(state "$1")" = "$2" ]; }
exit_codes() { output query | sed -n 's/^ *\(WIN32_EXIT_CODE\|SERVICE_EXIT_CODE\) *: \([0-9]*\).*/\2/p' | paste -sd ' '; }
