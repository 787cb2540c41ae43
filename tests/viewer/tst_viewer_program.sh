#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The built viewer: its command-line forms on a small file, then its window on a virtual X
# server, where a run is picked from the list and the chart saved as an image.
set -euo pipefail
viewer=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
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
for bad in "--csv 4 $log" "--list $work/none.txt" "--image 9 $log $work/x.png"; do
  # shellcheck disable=SC2086
  if out=$("$viewer" $bad 2>&1); then fail "$bad succeeded"; fi
  [ "$(echo "$out" | grep -vc XDG_RUNTIME_DIR)" = 1 ] || fail "$bad: not one line: $out"
done
# A file in a recorder's folder that this user may not enter: the message names the
# folder's owner, group and mode and the readers' group, not the path.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  guarded=$(mktemp -d)
  mkdir -m 750 "$guarded/furnace-2"
  cp "$log" "$guarded/furnace-2/8018.txt"
  chmod 640 "$guarded/furnace-2/8018.txt"
  chmod 755 "$guarded"
  if out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$viewer" --list "$guarded/furnace-2/8018.txt" 2>&1); then
    rm -rf "$guarded"; fail "a folder it may not enter was listed: $out"
  fi
  rm -rf "$guarded"
  echo "$out" | grep -q "permission denied: the folder $guarded/furnace-2 is root's, group root, mode rwxr-x---" \
    || fail "no permission named: $out"
  echo "$out" | grep -q 'sudo adduser $USER tc8018-read' || fail "no readers' group named: $out"
fi
"$viewer" --image 2 "$log" "$work/cli.png" 2>/dev/null
file "$work/cli.png" | grep -q 'PNG image data, 1280 x 720' || fail "--image: $(file "$work/cli.png")"
"$viewer" --image 2 "$log" "$work/cli.pdf" 2>/dev/null
check_pdf "$work/cli.pdf" "$work/cli.png" 'Run 2: oven 3, north (2026-12-18 09:10 to 2026-12-18 09:15)'
if out=$("$viewer" --image 2 "$log" "$work/cli.jpg" 2>&1); then fail "--image to .jpg succeeded"; fi
echo "$out" | grep -q 'cannot write .*cli.jpg: .jpg is not an image format' || fail ".jpg: $out"
[ ! -e "$work/cli.jpg" ] || fail "--image wrote $work/cli.jpg"

# Hostile files and arguments, one row each: what is run, the exit status, and a pattern
# its standard output and standard error together must hold. Under the sanitizer build
# this also shows that none of them is a memory fault.
header='Date,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7'
ranges=',,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used'
printf 'Start,a\0b\r\n%s\r\n%s\r\n12/18/2026,09:05,+0025.1,,,,,,,\r\nStop,a\0b\r\nStart,after\r\n' \
  "$header" "$ranges" >"$work/nul.txt"
{ printf 'Start,commas\r\n%s\r\n,,' "$header"; head -c 100000 /dev/zero | tr '\0' ,
  printf '\r\n12/18/2026,09:05,+0025.1,,,,,,,\r\n'; } >"$work/commas.txt"
printf 'Start,big\r\n%s\r\n12/18/2026,09:05,+%s.5,-0.5700,,,,,,\r\n' "${ranges/Not Used/+\/- 1V}" \
  "$(printf '9%.0s' $(seq 400))" >"$work/overflow.txt"
printf 'Start,no ranges\r\n%s\r\n12/18/2026,09:05,+0025.1,,,,,,,\r\n' "$header" >"$work/norange.txt"
printf 'Start,autumn\r\n%s\r\n10/25/2026,02:50,+0025.1,,,,,,,\r\n10/25/2026,02:00,+0025.2,,,,,,,\r\n' \
  "$ranges" >"$work/clockback.txt"
# The spring change in a zone that has one (the table runs in it): 01:59, then 03:00.
printf 'Start,spring\r\n%s\r\n03/29/2026,01:59,+0025.1,,,,,,,\r\n03/29/2026,03:00,+0025.2,,,,,,,\r\n' \
  "$ranges" >"$work/spring.txt"
# A right-to-left override in the test name.
printf 'Start,ab\xe2\x80\xaecd\r\n%s\r\n12/18/2026,09:05,+0025.1,,,,,,,\r\n' "$ranges" >"$work/rtl.txt"
# Files that are not logs: UTF-16 with its byte order mark, CR-only line ends, plain text.
printf '\xff\xfeS\0t\0a\0r\0t\0,\0a\0\r\0\n\0' >"$work/utf16.txt"
printf 'Start,a\r%s\r%s\r12/18/2026,09:05,+0025.1,,,,,,,\r' "$header" "$ranges" >"$work/cr.txt"
printf 'root:x:0:0:root:/root:/bin/bash\n' >"$work/passwd.txt"
: >"$work/empty.txt"
# Start and stop lines of 2 MiB: skipped alike, so the run between has no stop line.
long=$(head -c 2097152 /dev/zero | tr '\0' n)
printf 'Start,%s\r\nStart,long\r\n%s\r\n%s\r\n12/18/2026,09:05,+0025.1,,,,,,,\r\nStop,%s\r\n' \
  "$long" "$header" "$ranges" "$long" >"$work/longlines.txt"
# A start line of 2 MiB and nothing else: no run, and the line is told as too long.
printf 'Start,%s\r\n' "$long" >"$work/longstart.txt"
unset long
mkfifo "$work/fed.fifo" "$work/unfed.fifo"
mkdir "$work/folder"
cases=(
  "0|--list $work/nul.txt|a.b .*2 run\(s\)"
  "0|--csv 1 $work/nul.txt|^timestamp,Vin 0 \(Type K\)"
  "0|--list $work/commas.txt|1 run\(s\)"
  "0|--csv 1 $work/overflow.txt|\.\.2026-12-18T09:05,9{400}\.5,-0\.5700\.\.$"
  "0|--csv 1 $work/norange.txt|^timestamp,Vin 0,Vin 1,Vin 2,Vin 3,Vin 4,Vin 5,Vin 6,Vin 7\.\."
  "0|--csv 1 $work/clockback.txt|2026-10-25T02:50,25\.1\.\.2026-10-25T02:00,25\.2"
  "0|--image 1 $work/clockback.txt $work/clockback.png|^$"
  "0|--image 1 $work/spring.txt $work/spring.svg|^$"
  "0|--list $work/rtl.txt|  ab<U\+202E>cd  "
  "0|--image 1 $work/rtl.txt $work/rtl.svg|^$"
  "1|--list $work/utf16.txt|utf16.txt holds no runs: it is UTF-16 text"
  "1|--csv 1 $work/cr.txt|cr.txt holds no runs: its lines end in CR alone"
  "1|--list $work/passwd.txt|passwd.txt holds no runs: no line of it starts a run"
  "1|--xlsx 1 $work/utf16.txt $work/utf16.xlsx|utf16.txt holds no runs: it is UTF-16 text"
  "1|--alarms 1 $work/cr.txt|cr.txt holds no runs: its lines end in CR alone"
  "3|--check $work/passwd.txt|^UNKNOWN - .*passwd.txt holds no runs: no line of it starts a run"
  "3|--check $work/empty.txt|^UNKNOWN - .*empty.txt holds no runs\.$"
  "0|--list $work/empty.txt|0 run\(s\)"
  "2|--csv abc $log|--csv takes the number of a run .*not \"abc\""
  "2|--csv 0 $log|^tc8018-view: --csv takes the number of a run \(1, 2, \.\.\.\) as --list shows them, not \"0\"\."
  "2|--xlsx 0 $log $work/zero.xlsx|^tc8018-view: --xlsx takes the number of a run \(1, 2, \.\.\.\) as --list shows them, not \"0\"\."
  "2|--alarms 0 $log|^tc8018-view: --alarms takes the number of a run \(1, 2, \.\.\.\) as --list shows them, not \"0\"\."
  "2|--image 0 $log $work/zero.png|^tc8018-view: --image takes the number of a run \(1, 2, \.\.\.\) as --list shows them, not \"0\"\."
  "0|--list $work/longlines.txt| none +1 +long .*1 run\(s\); 1 line\(s\) outside any run skipped"
  "0|--list /dev/stdin|3 run\(s\)"
  "0|--list $work/fed.fifo|3 run\(s\)"
  "1|--list $work/longstart.txt|longstart.txt holds no runs: its first line, from byte 0, is longer than 1 MiB .* opens no run although it begins with \"Start,\""
  "0|--alarms 3 /dev/stdin|^channel,alarm,level,start,end,extreme,limit,unit,acknowledged,by\.\.$"
  "0|--alarms 3 $work/fed.fifo|^channel,alarm,level,start,end,extreme,limit,unit,acknowledged,by\.\.$"
  "0|--xlsx 3 /dev/stdin $work/stdin.xlsx|^$"
  "[0-3]|--check /dev/stdin|^[A-Z]+ - run 3 "
  "1|--list $work/unfed.fifo|cannot read .*unfed.fifo: no program wrote to it within 5 seconds"
  "1|--list /dev/zero|cannot read /dev/zero: it is a device, not a log file"
  "1|--list $work/folder|it is a folder, not a log file"
  "1|--list $work/none.txt|cannot read .*none.txt: No such file or directory"
  "1|--xlsx 1 $work/none.txt $work/none.xlsx|cannot read .*none.txt: No such file or directory\. Give the path of a tc8018 data file"
  "3|--check $work/folder|^UNKNOWN - cannot read .*folder: it is a folder, not a log file\. Give the path"
  "2|-x $log|Unknown option 'x'"
  "2|--for-spreadsheet $log|--for-spreadsheet goes with --csv"
  "2|--list --csv 1 $log|choose one of"
  "0|--help-all|-platform"
  "0|--version|^tc8018-view [0-9]"
  "0|-platform offscreen --list $log|3 run\(s\)"
)
export TZ=Europe/Berlin
for row in "${cases[@]}"; do
  IFS='|' read -r status args pattern <<<"$row"
  if [[ $args == *fed.fifo* ]]; then
    timeout 20 sh -c 'cat "$1" >"$2"' sh "$log" "$work/fed.fifo" >/dev/null 2>&1 &
    pids+=($!)
  fi
  got=0
  # shellcheck disable=SC2086
  "$viewer" $args <"$log" >"$work/out" 2>&1 || got=$?
  out=$({ grep -av XDG_RUNTIME_DIR "$work/out" || true; } | tr '\r\n' '..')
  # shellcheck disable=SC2053 # a status may be a pattern, as [0-3]
  [[ $got == $status ]] || fail "$args: exit $got, not $status: $out"
  echo "$out" | grep -Eq -- "$pattern" || fail "$args: no /$pattern/ in: $out"
done
unset TZ
# The spring change is marked as the clock-back is, and the name is isolated in the title.
grep -q 'clock set forward' "$work/spring.svg" || fail "no spring-forward mark in the chart"
isolated=$(printf '<title>Run 1: \xe2\x81\xa8ab\xe2\x80\xaecd\xe2\x81\xa9 (')
grep -qF "$isolated" "$work/rtl.svg" || fail "the name is not isolated"
# Without a session's runtime folder, no mode that opens no window warns about it, and the
# usage line names the program.
for args in "--help" "--version" "--image 1 $log $work/runtime.png" "--list $log"; do
  # shellcheck disable=SC2086
  out=$(env -u XDG_RUNTIME_DIR "$viewer" $args 2>&1 >/dev/null) || fail "$args failed: $out"
  [ -z "$out" ] || fail "$args without XDG_RUNTIME_DIR: $out"
done
"$viewer" --help | head -1 | grep -q '^Usage: tc8018-view \[options\]' \
  || fail "usage line: $("$viewer" --help | head -1)"
if out=$("$viewer" --csv 2 "$log" 2>&1 >/dev/full); then fail "--csv to a full disk succeeded"; fi
echo "$out" | grep -q 'cannot write the CSV to standard output: No space left on device\. ' \
  || fail "--csv to /dev/full: $out"
# The window without any display: told so, no abort.
if out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$viewer" "$log" 2>&1); then
  fail "the window without a display succeeded"
fi
echo "$out" | grep -q 'cannot open the window: no display can be reached' || fail "no display: $out"
echo "$out" | grep -qF 'use --list, --csv, --xlsx, --image, --check or --alarms, which need no display.' \
  || fail "the modes that need no display: $out"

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
# The name typed over whatever the name field holds.
type_name() {
  xdotool windowfocus --sync "$dialog" key ctrl+a
  xdotool type --delay 10 "$work/window.svg"
  xdotool key Return
}
saved() { for _ in $(seq 300); do [ -s "$work/window.svg" ] && return 0; sleep 0.1; done; return 1; }
type_name
# A bound only a broken save misses: the sanitizer build on a loaded machine is slow to draw.
# A key lost on a loaded X server leaves the dialog open with a wrong name: typed once more.
if ! saved && xdotool search --name "^Save the chart as an image$" >/dev/null 2>&1; then
  type_name
  saved || true
fi
[ -s "$work/window.svg" ] || fail "no image saved: $(cat "$work/viewer.log")"
grep -q '<title>Run 2: oven 3, north (2026-12-18 09:10 to 2026-12-18 09:15)</title>' "$work/window.svg" \
  || fail "the image is not run 2"
grep -q 'Vin 1 (+/- 1V)' "$work/window.svg" || fail "the legend is missing"
[ "$(sha256sum "$log")" = "$before" ] || fail "the log file changed"
echo "PASS: list, CSV, errors, PNG and PDF on the command line; a run picked and saved in the window"
