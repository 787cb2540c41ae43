#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The viewer's workbook in real clients: LibreOffice, headless and with no import options,
# reads the same numbers and dates on an English and a German desktop, from a workbook the
# viewer wrote on a German one; pandas reads datetime64 and float64 columns with its
# defaults; the alarms and About sheets hold typed cells; a reading is a number cell when the CSV takes it for one;
# and a workbook that cannot be written leaves nothing half-written and the file that was
# there before as it was.
#   tst_viewer_workbook.sh VIEWER
set -euo pipefail
viewer=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/scratch.sh"
command -v soffice >/dev/null || { echo "SKIP: soffice is missing: run scripts/install-deps"; exit 77; }
/usr/bin/python3 -c 'import pandas, openpyxl' 2>/dev/null ||
  { echo "SKIP: python3-pandas or python3-openpyxl is missing: run scripts/install-deps"; exit 77; }
# No limits or acknowledgements kept from another run of the viewer.
export XDG_CONFIG_HOME=$work/config
# A German C library locale of the test's own, so that the viewer's own number formatting
# meets a decimal comma.
mkdir -p "$work/locale"
localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" 2>/dev/null ||
  { echo "SKIP: localedef cannot make de_DE.UTF-8: run scripts/install-deps (locales)"; exit 77; }
german=(env LOCPATH="$work/locale" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8)

log="$work/8018.txt"
{
  printf 'Start,Prüfung, Ofen 3\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,+/- 1V,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  printf '10/25/2026,02:58,+0810.5,+0.5010,,,,,,\r\n'
  printf '10/25/2026,02:59,-----,+0.5020,,,,,,\r\n'
  printf '10/25/2026,02:00,,+12.616,,,,,,\r\n'  # the clock set back an hour
  printf '10/25/2026,02:01,+0025.0,-0.0300,,,,,,\r\n'
  printf 'Stop,Prüfung, Ofen 3\r\n'
  printf 'Start,kiln\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Not Used,Type J,+/- 2.5V,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  for m in 10 11 12 13; do printf '12/18/2026,23:%s,,+0%s5.5,+%s.125,,,,,\r\n' $m $m $m; done
} >"$log"

"${german[@]}" "$viewer" --xlsx 1 "$log" "$work/run1.xlsx" || fail "--xlsx 1 exited $?"

# LibreOffice's own CSV of the workbook, with no options: its text in Windows-1252, numbers
# with the desktop's decimal mark, dates as the cells' date format gives them.
expected_en='Time,"Vin 0 (Type K, °C)","Vin 1 (+/- 1V, V)",Clock
2026-10-25 02:58:00,810.5,0.501,
2026-10-25 02:59:00,-----,0.502,
2026-10-25 02:00:00,,12.616,"set back, again"
2026-10-25 02:01:00,25,-0.03,again'
for locale in en_US de_DE; do
  LC_ALL=$locale.UTF-8 LANG=$locale.UTF-8 timeout 120 soffice \
    "-env:UserInstallation=file://$work/profile-$locale" --headless --convert-to csv \
    --outdir "$work/$locale" "$work/run1.xlsx" >"$work/soffice.log" 2>&1 ||
    fail "soffice ($locale): $(cat "$work/soffice.log")"
  got=$(iconv -f WINDOWS-1252 -t UTF-8 "$work/$locale/run1.csv" | tr -d '\r')
  expected=$expected_en
  # The same numbers, written with the German decimal comma (and so quoted).
  [ "$locale" = de_DE ] && expected=$(sed -E 's/([-0-9]+)\.([0-9]+)(,|$)/"\1,\2"\3/g' <<<"$expected_en")
  [ "$got" = "$expected" ] || fail "LibreOffice ($locale) read:
$got
expected:
$expected"
done

# pandas, with its defaults: a run of numbers gives datetime64 and float64 columns; the
# run's title is the workbook's and on the About sheet; no limits, no Alarms sheet.
"$viewer" --xlsx 2 "$log" "$work/run2.xlsx" || fail "--xlsx 2 exited $?"
/usr/bin/python3 - "$work/run2.xlsx" <<'PY' || fail "pandas read run 2"
import sys
import openpyxl
import pandas as pd
sheets = pd.read_excel(sys.argv[1], sheet_name=None, header=None)
assert list(sheets) == ['Run 2', 'About'], list(sheets)
title = 'Run 2: kiln, 2026-12-18 23:10 to 2026-12-18 23:13, no stop line'
assert openpyxl.load_workbook(sys.argv[1]).properties.title == title
frame = pd.read_excel(sys.argv[1], sheet_name='Run 2')
assert list(frame.columns) == ['Time', 'Vin 1 (Type J, °C)', 'Vin 2 (+/- 2.5V, V)'], list(frame.columns)
assert [str(t) for t in frame.dtypes] == ['datetime64[ns]', 'float64', 'float64'], frame.dtypes
assert [str(t) for t in frame['Time']] == ['2026-12-18 23:%d:00' % m for m in (10, 11, 12, 13)]
assert frame['Vin 1 (Type J, °C)'].tolist() == [105.5, 115.5, 125.5, 135.5]
assert frame['Vin 2 (+/- 2.5V, V)'].tolist() == [10.125, 11.125, 12.125, 13.125]
about = dict(zip(sheets['About'][0], sheets['About'][1]))
assert about['Title'] == title and about['Test name'] == 'kiln' and about['Vin 2 range'] == '+/- 2.5V', about
assert about['Stop line'] == 'no' and about['Rows'] == 4 and about['Written by'].startswith('tc8018-view '), about
PY

# With limits, the Alarms sheet: the alarm's times as dates, its value and limit as numbers.
printf '[Vin1]\nwarningHigh=120\n' >"$work/kiln.ini"
"$viewer" --xlsx 2 "$log" "$work/alarms.xlsx" --limits "$work/kiln.ini" || fail "--xlsx 2 --limits exited $?"
/usr/bin/python3 - "$work/alarms.xlsx" <<'PY' || fail "pandas read the alarms"
import sys
import pandas as pd
alarms = pd.read_excel(sys.argv[1], sheet_name='Alarms')
assert list(alarms.columns)[:8] == ['Channel', 'Alarm', 'Level', 'Start', 'End', 'Extreme', 'Limit', 'Unit'], list(alarms.columns)
assert len(alarms) == 1, alarms
a = alarms.iloc[0]
assert (a['Channel'], a['Alarm'], a['Level']) == ('Vin 1 (Type J)', 'high', 'warning'), a
assert str(alarms['Start'].dtype) == 'datetime64[ns]' and str(a['Start']) == '2026-12-18 23:12:00', alarms.dtypes
assert a['Extreme'] == 135.5 and a['Limit'] == 120.0 and a['Unit'] == '°C', a
PY

# A time of the second pass of the repeated hour says so in the Alarms sheet too.
printf '[Vin0]\nwarningLow=100\n' >"$work/autumn.ini"
"$viewer" --xlsx 1 "$log" "$work/autumn.xlsx" --limits "$work/autumn.ini" || fail "--xlsx 1 --limits exited $?"
/usr/bin/python3 - "$work/autumn.xlsx" <<'PY' || fail "pandas read the alarms of the repeated hour"
import sys
import pandas as pd
alarms = pd.read_excel(sys.argv[1], sheet_name='Alarms')
assert len(alarms) == 1 and str(alarms.iloc[0]['Start']) == '2026-10-25 02:01:00', alarms
assert alarms.iloc[0]['Clock'] == 'start again', alarms.iloc[0]
PY

# A reading is a number cell exactly when the chart and the CSV take it for a number, with
# the decimals it was written with; any other reading keeps its text.
odd="$work/odd.txt"
{
  printf 'Start,odd\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  for reading in '+0025.0' '-0003.10' '7.' ' +25.0' '+25.0 ' '1e5' 'inf' '0x1A'; do
    printf '12/18/2026,10:00,%s,,,,,,,\r\n' "$reading"
  done
} >"$odd"
"$viewer" --xlsx 1 "$odd" "$work/odd.xlsx" || fail "--xlsx 1 of odd readings exited $?"
"$viewer" --csv 1 "$odd" >"$work/odd.csv" || fail "--csv 1 of odd readings exited $?"
/usr/bin/python3 - "$work/odd.xlsx" "$work/odd.csv" <<'PY' || fail "the workbook's cells of odd readings"
import sys, csv, openpyxl
cells = [(c.value, c.data_type, c.number_format) for (c,) in openpyxl.load_workbook(sys.argv[1])['Run 1'].iter_rows(min_row=2, min_col=2, max_col=2)]
expected = [(25, 'n', '0.0'), (-3.1, 'n', '0.00'), (7, 'n', '0'), (' +25.0', 's', 'General'),
            ('+25.0 ', 's', 'General'), ('1e5', 's', 'General'), ('inf', 's', 'General'), ('0x1A', 's', 'General')]
assert cells == expected, cells
numbers = [row[1] != '' for row in list(csv.reader(open(sys.argv[2], newline='')))[1:]]
assert numbers == [kind == 'n' for (_, kind, _) in expected], numbers
PY

# What cannot be written: the exit status, the message, and no file left behind.
cp "$work/run2.xlsx" "$work/before.xlsx"
while IFS='|' read -r status args message; do
  [ -n "$status" ] || continue
  set +e
  # shellcheck disable=SC2086
  out=$(cd "$work" && eval "$args" 2>&1)
  got=$?
  set -e
  [ "$got" = "$status" ] || fail "$args: exit $got, not $status: $out"
  grep -qF -- "$message" <<<"$out" || fail "$args: said \"$out\", not \"$message\""
  # The program's own message, none of the workbook library's lines.
  ! grep -qF '[ERROR]' <<<"$out" || fail "$args: the library's own lines reached standard error: $out"
done <<EOF
2|"$viewer" --xlsx abc "$log" out.xlsx|--xlsx takes the number of a run (1, 2, ...) as --list shows them, not "abc"
2|"$viewer" --xlsx 1 "$log" out.csv|out.csv does not end in .xlsx
2|"$viewer" --xlsx 1 "$log"|--xlsx N takes FILE and OUT.xlsx
1|"$viewer" --xlsx 3 "$log" out.xlsx|no run 3 in $log: it holds runs 1 to 2
1|"$viewer" --xlsx 1 "$log" missing/out.xlsx|cannot write missing/out.xlsx: the folder $work/missing does not exist
1|(trap '' XFSZ; ulimit -f 4; exec "$viewer" --xlsx 1 "$log" run2.xlsx)|cannot write run2.xlsx:
EOF
cmp -s "$work/before.xlsx" "$work/run2.xlsx" || fail "a workbook that could not be written changed the one there before"
[ ! -e "$work/out.xlsx" ] && [ ! -e "$work/missing" ] || fail "a refused export left a file: $(ls -a "$work")"
! ls -a "$work" | grep -q '\.part$' || fail "a half-written workbook was left: $(ls -a "$work")"
echo "PASS: LibreOffice reads the same numbers and dates in en_US and de_DE; pandas reads typed columns, the alarms and About sheets; failed exports leave no file"
