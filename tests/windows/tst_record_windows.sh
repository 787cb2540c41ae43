#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The Windows zip's recorder end to end: unpacked, tc8018-record.exe runs under Wine with
# only the DLLs the zip brings, against the simulated module on COM1, from a settings file
# and without a window. Ctrl+C stops it; both files under c:\derider must hold the run
# byte for byte, as the window writes it.
#   tst_record_windows.sh ZIP SIMULATOR PREFIX PORTS
# PREFIX is a Wine prefix mapping COM1 to PORTS/com1; the test runs in a copy of it.
set -euo pipefail
zip=$1 simulator=$2 prefix=$3 ports=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh" # wait_for, has_data_row

source "$here/tests/windows/prefix.sh"
fail() { echo "FAIL: $*" >&2; [ -f "$work/record.err" ] && cat "$work/record.err" >&2; exit 1; }

copy_prefix "$prefix" "$work/prefix"
unpack_program "$zip" tc8018-record.exe
start_simulator "$simulator" "$ports/com1"

printf '# the recorder under Wine\nport = Com1\nrate = 10 second\ntest = oven 3, north\nvin0 = Type K\n' \
  >"$work/prefix/drive_c/record.conf"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH DISPLAY
wine "$program" --settings 'c:\record.conf' --check >"$work/check.out" 2>&1 \
  || fail "--check: $(cat "$work/check.out")"
grep -q '^data: c:\\derider\\data\\8018.txt' "$work/check.out" || fail "--check: $(cat -A "$work/check.out")"

wine "$program" --settings 'c:\record.conf' >"$work/record.out" 2>"$work/record.err" &
program_pid=$!
pids+=("$program_pid")
data="$work/prefix/drive_c/derider/data/8018.txt" backup="$work/prefix/drive_c/derider/backup/8018.bak"
wait_for 40 "no data row reached $backup within 40 s of the start" has_data_row "$backup" || fail "no row"
expected_start=$'Start,oven 3, north\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n,,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r'
[ "$(head -3 "$data" 2>/dev/null)" = "$expected_start" ] || fail "start block: $(head -3 "$data" | cat -A)"
sed -n 4p "$data" | grep -Eq $'^[0-9]{2}/[0-9]{2}/[0-9]{4},[0-9]{2}:[0-9]{2},\\+00[0-9]{2}\\.[0-9],,,,,,,\r$' \
  || fail "data row: $(sed -n 4p "$data" | cat -A)"

# Wine hands SIGINT to the program as the console's Ctrl+C.
kill -INT "$program_pid"
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 15 "the recorder did not end within 15 s of Ctrl+C" ended || fail "still running"
status=0
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(tail -n 1 "$data")" = $'Stop,oven 3, north\r' ] || fail "stop line: $(tail -n 1 "$data" | cat -A)"
cmp -s "$data" "$backup" || fail "the backup file differs from the data file"
grep -q '^<6>Recording "oven 3, north" from Com1 (COM1)' "$work/record.err" || fail "no start notice"
grep -q '^<6>Stopped by Ctrl+C' "$work/record.err" || fail "no stop notice"
rows=$(grep -c '^[0-9][0-9]/' "$data")
echo "PASS: the zip's recorder under Wine: $rows rows, stopped by Ctrl+C, both files byte for byte"
