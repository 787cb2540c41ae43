#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The zip's tc8018-view.exe under Wine, with only the DLLs the zip brings, on a data file
# under the prefix's c:\derider: a run as the Windows logger writes it (test name and typed
# range text in Windows-1252) and one carried over from Linux (UTF-8). --list, --csv and
# --image to PNG and PDF; SVG and unknown endings refused.
#   tst_viewer_windows.sh ZIP PREFIX      (the test runs in a copy of the Wine prefix)
set -euo pipefail
zip=$1 prefix=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/tests/windows/prefix.sh"
source "$here/tests/support/check_pdf.sh"

copy_prefix "$prefix" "$work/prefix"
unzip -q "$zip" -d "$work/app"
viewer=$(find "$work/app" -name tc8018-view.exe | head -n 1)
[ -n "$viewer" ] || fail "no tc8018-view.exe in $zip"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH WINEQT_QPA_PLATFORM DISPLAY

drive=$work/prefix/drive_c
mkdir -p "$drive/derider/data"
{
  printf 'Start,Pr\xfcfung 850 \xb0C\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,F\xfchler \x80,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  for m in 10 11 12 13 14 15; do printf '12/18/2026,09:%s,+08%s.5,+0.50%s,,,,,,\r\n' $m $m $m; done
  printf 'Stop,Pr\xfcfung 850 \xb0C\r\n'
  printf 'Start,\xc3\x96fen 3\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type J,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  printf '12/18/2026,10:00,+0030.0,,,,,,,\r\n'
} >"$drive/derider/data/8018.txt"
file='c:\derider\data\8018.txt'
view() { wine "$viewer" "$@"; }

# The list goes to the console in the Windows code page, as other console programs write.
list=$(view --list "$file" | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r')
grep -Eq '^ +1 +2026-12-18 09:10 +2026-12-18 09:15 +6 +stop line +0 +Prüfung 850 °C +Vin 0 Type K; Vin 1 Fühler €$' <<<"$list" \
  || fail "run list: $list"
grep -Eq '^ +2 +2026-12-18 10:00 +2026-12-18 10:00 +1 +none +0 +Öfen 3 ' <<<"$list" || fail "run list: $list"

csv=$(view --csv 1 "$file")
[ "$(head -2 <<<"$csv")" = $'timestamp,Vin 0 (Type K),Vin 1 (Fühler €)\r\n2026-12-18T09:10,810.5,0.5010\r' ] \
  || fail "CSV: $(head -2 <<<"$csv" | cat -A)"

view --image 1 "$file" 'c:\derider\run1.png' || fail "--image to PNG failed"
file "$drive/derider/run1.png" | grep -q 'PNG image data, 1280 x 720' || fail "PNG: $(file "$drive/derider/run1.png")"
view --image 1 "$file" 'c:\derider\run1.PDF' || fail "--image to PDF failed"
check_pdf "$drive/derider/run1.PDF" "$drive/derider/run1.png" 'Run 1: Prüfung 850 °C (2026-12-18 09:10 to 2026-12-18 09:15)'

for refused in svg jpg; do
  if out=$(view --image 1 "$file" "c:\\derider\\run1.$refused" 2>&1); then fail "--image to .$refused succeeded"; fi
  grep -q "\\.$refused is not an image format this program writes; end the name in \\.png or \\.pdf" <<<"$out" \
    || fail ".$refused: $out"
  [ ! -e "$drive/derider/run1.$refused" ] || fail "--image wrote run1.$refused"
done
if out=$(view --csv 3 "$file" 2>&1); then fail "--csv 3 succeeded"; fi
grep -q 'no run 3 in c:\\derider\\data\\8018.txt: it holds runs 1 to 2' <<<"$out" || fail "--csv 3: $out"
# The workbook, read back as on Linux: typed columns, the typed range text in the heading.
view --xlsx 1 "$file" 'c:\derider\run1.xlsx' || fail "--xlsx failed"
/usr/bin/python3 - "$drive/derider/run1.xlsx" <<'PY' || fail "pandas read the workbook"
import sys
import pandas as pd
frame = pd.read_excel(sys.argv[1], sheet_name='Run 1')
assert list(frame.columns) == ['Time', 'Vin 0 (Type K, °C)', 'Vin 1 (Fühler €)'], list(frame.columns)
assert [str(t) for t in frame.dtypes] == ['datetime64[ns]', 'float64', 'float64'], frame.dtypes
assert str(frame['Time'][0]) == '2026-12-18 09:10:00' and frame['Vin 0 (Type K, °C)'][0] == 810.5, frame
assert frame['Vin 1 (Fühler €)'].tolist() == [0.501, 0.5011, 0.5012, 0.5013, 0.5014, 0.5015], frame
PY
echo "PASS: the zip's viewer under Wine: list, CSV, workbook, PNG and PDF of c:\\derider's file; SVG and .jpg refused"
