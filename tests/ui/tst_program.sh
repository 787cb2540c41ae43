#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The built program on a virtual X server against the simulated module: texts typed and
# Start pressed from outside, a row in both files, then the About window opened and the
# main window closed in the middle of the run.
set -euo pipefail
program=$1 simulator=$2 open_probe=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"

source "$here/scripts/lib/scratch.sh"

start_xvfb "$work/xvfb.log"
pids+=("$XVFB_PID")
"$simulator" --link "$work/com1" >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for 5 "the simulator did not print its device path within 5 s" \
  test -s "$work/sim.out" -a -e "$work/com1" || fail "$(cat "$work/sim.out")"

export QT_QPA_PLATFORM=xcb TC8018_COM1="$work/com1" TC8018_ROOT="$work"
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wid=$(wait_for_window) || fail "no window appeared: $(cat "$work/program.log")"

type_into "$wid" "${TEST_NAME[@]}" "oven 3, north"
type_into "$wid" "${CHANNEL0_LIST[@]}" "Type K"
# The start of several entries, ended with Tab: it must stay as typed.
type_into "$wid" "${CHANNEL1_LIST[@]}" "Type"
xdotool key Tab
type_into "$wid" "${RATE_LIST[@]}" "no delay"
click_twips "$wid" "${START_BUTTON[@]}"

data="$work/derider/data/8018.txt" backup="$work/derider/backup/8018.bak"
# The row goes to the data file first, then to the backup file.
wait_for 20 "no data row reached $backup within 20 s of Start" has_data_row "$backup" \
  || fail "$(cat "$work/program.log")"
expected_start=$'Start,oven 3, north\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n,,Type K,Type,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r'
[ "$(head -3 "$data")" = "$expected_start" ] || fail "start block: $(head -3 "$data" | cat -A)"
sed -n 4p "$data" | grep -Eq $'^[0-9]{2}/[0-9]{2}/[0-9]{4},[0-9]{2}:[0-9]{2},\\+00[0-9]{2}\\.[0-9],[^,]*,,,,,,\r$' \
  || fail "data row: $(sed -n 4p "$data" | cat -A)"
cmp -s "$data" "$backup" || fail "the backup file differs"

# Closing the main window mid-run, with About open, ends the program without a stop line
# and lets the port go.
"$open_probe" "$work/com1" >"$work/probe.out" 2>&1 && fail "the port was not held during the run"
open_about "$wid" >/dev/null || fail "the About window did not open"
# Closing asks a window manager, so one starts now.
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
managed() {
  local id
  for id in $(wmctrl -l | awk '{print $1}'); do [ $((id)) -eq "$wid" ] && return 0; done
  return 1
}
wait_for 5 "openbox did not take the window within 5 s" managed || fail "no window manager"
wmctrl -i -c "$wid"
ended() { ! kill -0 "$1"; }
wait_for 5 "the program did not end within 5 s of its window closing" \
  ended "$program_pid" || fail "the program still runs"
! grep -q '^Stop,' "$data" || fail "a stop line was written on close"
tail -1 "$data" | grep -Eq '^[0-9]{2}/[0-9]{2}/[0-9]{4},' || fail "the data file ends with: $(tail -1 "$data" | cat -A)"
cmp -s "$data" "$backup" || fail "the backup file differs after close"
"$open_probe" "$work/com1" >"$work/probe.out" 2>&1 || fail "the port is still held: $(cat "$work/probe.out")"
echo "PASS: typed from outside, a row in both files, close with About open ends the program"
