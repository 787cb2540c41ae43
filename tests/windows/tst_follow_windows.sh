#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The zip end to end with both programs: under Wine on a virtual X server, tc8018-view.exe
# opens its default file, the logger's c:\derider\data\8018.txt, before it exists; then
# tc8018.exe logs against the simulated module on COM1 and the viewer's chart follows: Vin 0's
# colour shows once the first row is in the file and draws a line once the second is.
#   tst_follow_windows.sh ZIP SIMULATOR PREFIX PORTS   (runs in a copy of the Wine prefix)
set -euo pipefail
zip=$1 simulator=$2 prefix=$3 ports=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"
source "$here/tests/windows/prefix.sh"
logs() { for f in "$work"/*.log; do echo "== $f"; cat "$f"; done; }

copy_prefix "$prefix" "$work/prefix"
unzip -q "$zip" -d "$work/app"
logger=$(find "$work/app" -name tc8018.exe | head -n 1)
viewer=$(find "$work/app" -name tc8018-view.exe | head -n 1)
[ -n "$logger" ] && [ -n "$viewer" ] || fail "$zip lacks tc8018.exe or tc8018-view.exe"

# Room for the viewer's window below the logger's.
start_xvfb "$work/xvfb.log" 1280x1280
pids+=("$XVFB_PID")
"$simulator" --link "$ports/com1" >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 5 "the simulator did not make its link $ports/com1 within 5 s" test -e "$ports/com1" \
  || fail "$(logs)"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEQT_FORCE_STDERR_LOGGING=1
unset WINEPATH WINEQT_QPA_PLATFORM
data="$work/prefix/drive_c/derider/data/8018.txt"

wine "$viewer" >"$work/viewer.log" 2>&1 &
pids+=($!)
view=$(wait_for_window_named "^8018.txt - tc8018 log viewer") || fail "no viewer window: $(logs)"
xdotool windowmove --sync "$view" 0 440 || fail "cannot move the viewer's window"

wine "$logger" >"$work/logger.log" 2>&1 &
pids+=($!)
wid=$(wait_for_window) || fail "no logger window: $(logs)"
xdotool windowmove --sync "$wid" 0 0 || fail "cannot move the logger's window"
type_into "$wid" "${TEST_NAME[@]}" "followed"
type_into "$wid" "${CHANNEL0_LIST[@]}" "Type K"
click_twips "$wid" "${START_BUTTON[@]}"

# Pixels of Vin 0's colour in the viewer's window: its legend and its line.
blue_pixels() {
  import -window "$view" "$work/view.png" 2>/dev/null || { echo 0; return; }
  convert "$work/view.png" -fuzz 15% -fill white +opaque '#1f77b4' -fill black -opaque '#1f77b4' \
    -format '%[fx:round((1-mean)*w*h)]' info:
}
rows() { grep -c '^[0-9][0-9]/' "$data" 2>/dev/null || echo 0; }
at_least() { [ "$(blue_pixels)" -ge "$1" ]; }

wait_for 40 "no data row reached $data within 40 s of Start" has_data_row "$data" || fail "$(logs)"
wait_for_window_named "^8018.txt: run 1 - tc8018 log viewer" >/dev/null \
  || fail "the viewer did not pick up the run: $(logs)"
# The file did not exist when the viewer opened it: all it shows came by following. A lone
# row is a dot, which with the legend makes some 50 pixels; the line from the first row to
# the second crosses at least half the chart (both in one minute), some 300 pixels.
wait_for 10 "the viewer's chart shows no Vin 0 within 10 s of its first row" at_least 20 \
  || fail "$(logs)"
first=$(blue_pixels)
two_rows() { [ "$(rows)" -ge 2 ]; }
wait_for 40 "no second data row reached $data within 40 s" two_rows || fail "$(logs)"
wait_for 10 "the viewer's chart did not draw the second row within 10 s (Vin 0 on $first pixels, then $(blue_pixels))" \
  at_least 200 || fail "$(logs)"
line=$(blue_pixels)
if [ -n "${TC8018_SCREENSHOT:-}" ]; then import -window root "$TC8018_SCREENSHOT"; fi

click_twips "$wid" "${START_BUTTON[@]}" # now Stop
stopped() { grep -q '^Stop,followed' "$data"; }
wait_for 10 "no stop line reached $data within 10 s of Stop" stopped || fail "$(logs)"
echo "PASS: the zip's viewer followed the zip's logger under Wine: Vin 0 on $first pixels, then $line with the second row"
