#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The viewer's CSV in real clients: LibreOffice, headless, reads the spreadsheet CSV of an
# English and a German desktop with numbers as numbers and timestamps as dates and times,
# and pandas reads both kinds with the right types and values.
set -euo pipefail
viewer=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/scratch.sh"
command -v soffice >/dev/null || { echo "SKIP: soffice is missing: run scripts/install-deps"; exit 77; }
/usr/bin/python3 -c 'import pandas' 2>/dev/null || { echo "SKIP: python3-pandas is missing: run scripts/install-deps"; exit 77; }

log="$work/8018.txt"
# "µ" and "ü" in typed range texts, a comma in one and a semicolon in another.
printf 'Start,Prüfung\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n' >"$log"
printf ',,Type K,0,5 µV,Fühler;2,Not Used,Not Used,Not Used,Not Used,Not Used\r\n' >>"$log"
printf '12/18/2026,09:05,+0025.1,-0003.10,+1234.5,,,,,\r\n' >>"$log"
printf '12/18/2026,23:59,+0850.0,+0000.25,?01,,,,,\r\n' >>"$log"

# The cells of a flat ODF document, a row a line: a string's text, a number's or a date's
# stored value, each after its type.
cells() {
  /usr/bin/python3 - "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
      'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
      'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'}
o = '{%s}' % ns['office']
for row in ET.parse(sys.argv[1]).getroot().iter('{%s}table-row' % ns['table']):
    out = []
    for cell in row.findall('table:table-cell', ns):
        kind = cell.get(o + 'value-type', '')
        value = cell.get(o + 'date-value') or cell.get(o + 'value') or ''
        if kind == 'string':
            value = ' '.join(''.join(cell.itertext()).split())
        out.append(f'{kind}:{value}' if kind else '')
    while out and not out[-1]:
        out.pop()
    if out:
        print('|'.join(out))
PY
}

for locale in en_US de_DE; do
  csv="$work/$locale.csv"
  LC_ALL=$locale.UTF-8 "$viewer" --csv 1 --for-spreadsheet "$log" >"$csv" 2>/dev/null
  # Headless, LibreOffice shows no import dialog, so the choices made there are given as
  # filter options: the separator of the language (Excel takes it from the system), UTF-8
  # (which the dialog takes from the byte order mark) and "detect special numbers", which
  # reads dates and times. The decimal mark is the language's own.
  separator=44 && [ "$locale" = de_DE ] && separator=59
  LC_ALL=$locale.UTF-8 LANG=$locale.UTF-8 timeout 120 soffice \
    "-env:UserInstallation=file://$work/profile-$locale" --headless \
    "--infilter=CSV:$separator,34,76,1,,,false,true" --convert-to fods --outdir "$work/$locale" \
    "$csv" >"$work/soffice.log" 2>&1 || fail "soffice ($locale): $(cat "$work/soffice.log")"
  got=$(cells "$work/$locale/$locale.fods")
  expected='string:timestamp|string:Vin 0 (Type K)|string:Vin 1 (0,5 µV)|string:Vin 2 (Fühler;2)
date:2026-12-18T09:05:00|float:25.1|float:-3.1|float:1234.5
date:2026-12-18T23:59:00|float:850|float:0.25'
  [ "$got" = "$expected" ] || fail "LibreOffice ($locale) read:
$got"
done

# pandas: the plain CSV with its defaults and the timestamp column parsed; the spreadsheet
# CSV of a German desktop with its separator and decimal mark.
"$viewer" --csv 1 "$log" >"$work/plain.csv" 2>/dev/null
cp "$work/de_DE.csv" "$work/german.csv"
/usr/bin/python3 - "$work/plain.csv" "$work/german.csv" <<'PY' || fail "pandas"
import sys
import pandas as pd
plain = pd.read_csv(sys.argv[1], parse_dates=['timestamp'])
german = pd.read_csv(sys.argv[2], sep=';', decimal=',', encoding='utf-8-sig', parse_dates=['timestamp'])
for frame in (plain, german):
    assert list(frame.columns) == ['timestamp', 'Vin 0 (Type K)', 'Vin 1 (0,5 µV)', 'Vin 2 (Fühler;2)'], list(frame.columns)
    assert str(frame['timestamp'].dtype) == 'datetime64[ns]', frame.dtypes
    assert [str(t) for t in frame['timestamp']] == ['2026-12-18 09:05:00', '2026-12-18 23:59:00']
    assert frame['Vin 0 (Type K)'].tolist() == [25.1, 850.0]
    assert frame['Vin 1 (0,5 µV)'].tolist() == [-3.1, 0.25]
    assert frame['Vin 2 (Fühler;2)'].iloc[0] == 1234.5 and pd.isna(frame['Vin 2 (Fühler;2)'].iloc[1])
PY
echo "PASS: LibreOffice reads numbers and dates in en_US and de_DE; pandas reads both CSVs"
