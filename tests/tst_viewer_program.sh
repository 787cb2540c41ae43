#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The built viewer: its command-line forms on a small file, then its window on a virtual X
# server, where a run is picked from the list and the chart saved as an image.
set -euo pipefail
viewer=$1
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/lib/xsession.sh"

source "$here/scripts/lib/scratch.sh"
source "$here/tests/support/check_pdf.sh"

log="$work/8018.txt"
{
  printf 'Start,first\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  printf '12/18/2026,09:05,+0025.1,,,,,,,\r\nStop,first\r\n'
  printf 'Start,oven 3, north\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,+/- 1V,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  for m in 10 11 12 13 14 15; do printf '12/18/2026,09:%s,+08%s.5,+0.50%s,,,,,,\r\n' $m $m $m; done
  printf 'Start,third\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type J,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  printf '12/18/2026,10:00,+0030.0,,,,,,,\r\n'
} >"$log"
before=$(sha256sum "$log")

list=$("$viewer" --list "$log")
echo "$list" | grep -Eq '^ +2 +2026-12-18 09:10 +2026-12-18 09:15 +6 +none +0 +oven 3, north +Vin 0 Type K; Vin 1 \+/- 1V$' \
  || fail "run list: $list"
[ "$("$viewer" --csv 2 "$log" | sed -n '1p;2p' | tr -d '\r')" = $'timestamp,Vin 0 (Type K),Vin 1 (+/- 1V)\n2026-12-18T09:10,810.5,0.5010' ] \
  || fail "CSV: $("$viewer" --csv 2 "$log" | head -2)"
for bad in "--csv 4 $log" "--csv x $log" "--list $work/none.txt" "--image 0 $log $work/x.png"; do
  # shellcheck disable=SC2086
  if out=$("$viewer" $bad 2>&1); then fail "$bad succeeded"; fi
  [ "$(echo "$out" | grep -vc XDG_RUNTIME_DIR)" = 1 ] || fail "$bad: not one line: $out"
done
"$viewer" --image 2 "$log" "$work/cli.png" 2>/dev/null
file "$work/cli.png" | grep -q 'PNG image data, 1280 x 720' || fail "--image: $(file "$work/cli.png")"
"$viewer" --image 2 "$log" "$work/cli.pdf" 2>/dev/null
check_pdf "$work/cli.pdf" "$work/cli.png" 'Run 2: oven 3, north (2026-12-18 09:10 to 2026-12-18 09:15)'
if out=$("$viewer" --image 2 "$log" "$work/cli.jpg" 2>&1); then fail "--image to .jpg succeeded"; fi
echo "$out" | grep -q 'cannot write .*cli.jpg: .jpg is not an image format' || fail ".jpg: $out"
[ ! -e "$work/cli.jpg" ] || fail "--image wrote $work/cli.jpg"

start_xvfb "$work/xvfb.log"
pids+=("$XVFB_PID")
export QT_QPA_PLATFORM=xcb
"$viewer" "$log" >"$work/viewer.log" 2>&1 &
pids+=($!)
wid=$(wait_for_window_named "8018.txt: run 3 - tc8018 log viewer") || fail "no window: $(cat "$work/viewer.log")"
# The last run is chosen at first; one up in the list is run 2.
xdotool windowfocus --sync "$wid" key Up
wait_for_window_named "8018.txt: run 2 - tc8018 log viewer" >/dev/null || fail "run 2 was not chosen"
xdotool key ctrl+s
dialog=$(wait_for_window_named "Save the chart as an image") || fail "no save dialog"
xdotool windowfocus --sync "$dialog" type --delay 10 "$work/window.svg"
xdotool key Return
for _ in $(seq 50); do [ -s "$work/window.svg" ] && break; sleep 0.1; done
[ -s "$work/window.svg" ] || fail "no image saved: $(cat "$work/viewer.log")"
grep -q '<title>Run 2: oven 3, north (2026-12-18 09:10 to 2026-12-18 09:15)</title>' "$work/window.svg" \
  || fail "the image is not run 2"
grep -q 'Vin 1 (+/- 1V)' "$work/window.svg" || fail "the legend is missing"
[ "$(sha256sum "$log")" = "$before" ] || fail "the log file changed"
echo "PASS: list, CSV, errors, PNG and PDF on the command line; a run picked and saved in the window"
