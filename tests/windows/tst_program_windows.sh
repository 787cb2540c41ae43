#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The Windows zip end to end: unpacked, tc8018.exe runs under Wine on a virtual X server
# with only the DLLs the zip brings, against the simulated module on COM1. Start and Stop
# are pressed from outside; both files under c:\derider must hold the run byte for byte.
# Given the installer instead of the zip, the same run with the program it installs.
#   tst_program_windows.sh ZIP|MSI SIMULATOR PREFIX PORTS
# PREFIX is a Wine prefix mapping COM1 to PORTS/com1; the test runs in a copy of it.
# TC8018_SCREENSHOT, when set, names a PNG file for a picture of the window while it runs.
set -euo pipefail
zip=$1 simulator=$2 prefix=$3 ports=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"

source "$here/tests/windows/prefix.sh"
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

copy_prefix "$prefix" "$work/prefix"
if [[ $zip == *.msi ]]; then
  # Installed with no display, by a Wine server that ends before the window's starts.
  (export WINEPREFIX="$work/prefix" WINEDEBUG=-all; unset DISPLAY
   wine msiexec /i "$(winepath -w "$zip")" /qn && wineserver -w) || fail "msiexec /i $zip failed"
  program="$work/prefix/drive_c/Program Files/tc8018/tc8018.exe"
  [ -f "$program" ] || program=""
else
  unzip -q "$zip" -d "$work/app"
  program=$(find "$work/app" -name tc8018.exe | head -n 1)
fi
[ -n "$program" ] || fail "no tc8018.exe in $zip"

start_xvfb "$work/xvfb.log"
pids+=("$XVFB_PID")
"$simulator" --link "$ports/com1" >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for 5 "the simulator did not make its link $ports/com1 within 5 s" test -e "$ports/com1" \
  || fail "$(cat "$work/sim.out")"

# Only the zip's own DLLs: nothing from the build's folders.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEQT_FORCE_STDERR_LOGGING=1
unset WINEPATH WINEQT_QPA_PLATFORM
wine "$program" >"$work/program.log" 2>&1 &
pids+=($!)
wid=$(wait_for_window) || fail "no window appeared: $(cat "$work/program.log")"

type_into "$wid" "${TEST_NAME[@]}" "oven 3, north"
type_into "$wid" "${CHANNEL0_LIST[@]}" "Type K"
type_into "$wid" "${RATE_LIST[@]}" "no delay"
click_twips "$wid" "${START_BUTTON[@]}"

data="$work/prefix/drive_c/derider/data/8018.txt" backup="$work/prefix/drive_c/derider/backup/8018.bak"
# The row goes to the data file first, then to the backup file.
wait_for 30 "no data row reached $backup within 30 s of Start" has_data_row "$backup" \
  || fail "$(cat "$work/program.log")"
if [ -n "${TC8018_SCREENSHOT:-}" ]; then import -window root "$TC8018_SCREENSHOT"; fi
expected_start=$'Start,oven 3, north\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n,,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r'
[ "$(head -3 "$data" 2>/dev/null)" = "$expected_start" ] || fail "start block: $(head -3 "$data" | cat -A)"
sed -n 4p "$data" | grep -Eq $'^[0-9]{2}/[0-9]{2}/[0-9]{4},[0-9]{2}:[0-9]{2},\\+00[0-9]{2}\\.[0-9],,,,,,,\r$' \
  || fail "data row: $(sed -n 4p "$data" | cat -A)"

click_twips "$wid" "${START_BUTTON[@]}" # now Stop
stopped() { grep -q '^Stop,' "$backup"; }
wait_for 10 "no stop line reached $backup within 10 s of Stop" stopped || fail "$(cat "$work/program.log")"
[ "$(tail -n 1 "$data")" = $'Stop,oven 3, north\r' ] || fail "stop line: $(tail -n 1 "$data" | cat -A)"
rows=$(grep -c '^[0-9][0-9]/' "$data")
[ "$(wc -l <"$data")" -eq $((rows + 4)) ] || fail "lines other than the run's: $(cat -A "$data")"
! grep -qv $'\r$' "$data" || fail "a line without CR LF: $(cat -A "$data")"
cmp -s "$data" "$backup" || fail "the backup file differs from the data file"
echo "PASS: the zip under Wine: Start and Stop from outside, $rows rows, both files byte for byte"
