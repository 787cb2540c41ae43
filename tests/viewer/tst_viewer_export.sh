#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The viewer's workbook export as a user and a screen reader meet it, on a virtual X server
# with an accessibility bus: File > Export Workbook (Ctrl+Shift+E) on a run of a million
# rows, the file chosen in the dialog over a workbook that is there already; the status
# bar's progress read by name; Esc; and the old workbook found as it was, with no temporary
# file beside it. Then an export let to finish, compared cell by cell with --xlsx's.
#   tst_viewer_export.sh VIEWER
set -euo pipefail
viewer=$(realpath "$1")
if [ -z "${TC8018_IN_DBUS_SESSION:-}" ]; then
  exec dbus-run-session -- env TC8018_IN_DBUS_SESSION=1 bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"
source "$here/scripts/lib/scratch.sh"
/usr/bin/python3 -c 'import pyatspi, openpyxl' 2>/dev/null ||
  { echo "SKIP: python3-pyatspi or python3-openpyxl is missing: run scripts/install-deps"; exit 77; }
# No limits or acknowledgements kept from another run of the viewer.
export XDG_CONFIG_HOME=$work/config

# A run of `rows` rows at "10 second", three channels in use.
make_log() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import datetime, sys
path, rows = sys.argv[1], int(sys.argv[2])
when, step = datetime.datetime(2026, 1, 1), datetime.timedelta(seconds=10)
with open(path, "wb") as f:
    f.write(b"Start,kiln\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
            b",,Type K,Type J,+/- 1V,Not Used,Not Used,Not Used,Not Used,Not Used\r\n")
    lines = []
    for i in range(rows):
        lines.append(f"{when:%m/%d/%Y,%H:%M},+{i % 1000:04d}.5,-{i * 7 % 1000:04d}.1,"
                     f"+0.{i % 10000:04d},,,,,\r\n")
        when += step
        if len(lines) == 100000:
            f.write("".join(lines).encode())
            lines = []
    f.write("".join(lines).encode() + b"Stop,kiln\r\n")
PY
}
make_log "$work/big.txt" 1000000
make_log "$work/small.txt" 30000
mkdir -p "$work/out"
printf 'the workbook of last week\n' >"$work/out/run.xlsx"
cp "$work/out/run.xlsx" "$work/old.xlsx"

start_xvfb "$work/xvfb.log" 1280x900 || fail "no virtual X server"
pids+=("$XVFB_PID")
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
a11y_bus() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}
wait_for 10 "the accessibility bus did not start within 10 s" a11y_bus \
  || fail "$(cat "$work/atspi.log")"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Opens the file in a viewer, waits for its run to be charted, presses Ctrl+Shift+E and
# answers the dialog (and the question whether to replace the file) through the
# accessibility tree; then runs the given Python on the application, `app`.
#   export_in_viewer LOG OUT PYTHON
export_in_viewer() {
  local log=$1 out=$2 check=$3
  "$viewer" "$log" >"$work/viewer.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  TC8018_TEST_SUPPORT=$here/tests/support /usr/bin/python3 - "$pid" "$out" "$check" <<'PY' || fail "$(cat "$work/viewer.log")"
import os
import re
import subprocess
import sys

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib
import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.environ["TC8018_TEST_SUPPORT"])
from atspi_helpers import application, wait  # noqa: E402

pid, out, check = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def find(root, role, test):
    return pyatspi.findDescendant(root, lambda a: a.getRole() == role and test(a.name))


def press(accessible):
    """Presses a button whose press opens a modal window: its answer comes only once that
    window closes, so it is not waited for."""
    Atspi.set_timeout(500, -1)
    try:
        accessible.queryAction().doAction(0)
    except GLib.GError:
        pass
    Atspi.set_timeout(-1, -1)


def keys(*names):
    """Gives the viewer's window the keyboard (there is no window manager) and presses keys."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "tc8018 log viewer"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        sys.exit("FAIL: the viewer's window is not on the screen")
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0], "key", *names], check=True)


app = wait("the viewer did not appear on the accessibility bus", lambda: application(pid), 20)
wait("the run was not charted", lambda: find(app, pyatspi.ROLE_CHART,
                                             lambda n: n.startswith("Chart of run 1")), 60)
keys("ctrl+shift+e")
dialog = wait("no dialog \"Export the run as a workbook\" after Ctrl+Shift+E",
              lambda: find(app, pyatspi.ROLE_DIALOG, lambda n: n == "Export the run as a workbook"), 10)
field = wait("no file name field in the dialog",
             lambda: find(dialog, pyatspi.ROLE_TEXT, lambda n: n == "File name:"), 5)
field.queryEditableText().setTextContents(out)
press(wait("no Save button", lambda: find(dialog, pyatspi.ROLE_PUSH_BUTTON, lambda n: n == "Save"), 5))
# The file is there already: the dialog asks whether to replace it.
yes = wait("no question whether to replace the file",
           lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, lambda n: n == "Yes"), 10)
yes.queryAction().doAction(0)
status = wait("no status bar", lambda: find(app, pyatspi.ROLE_STATUS_BAR, lambda n: True), 5)


def status_text(pattern):
    label = find(status, pyatspi.ROLE_LABEL, lambda n: re.fullmatch(pattern, n) is not None)
    return label.name if label else None


exec(open(check).read())
PY
}

# Esc while it writes: the progress is read as it changes, and once cancelled nothing of
# the export is left.
cat >"$work/cancel.py" <<'PY'
progress = r"Writing run 1 as a workbook: (\d+) % \(([\d,]+) of 1,000,000 rows\)"
first = wait("the status bar did not tell the export's progress",
             lambda: status_text(progress), 30)
rows = int(re.fullmatch(progress, first).group(2).replace(",", ""))
later = wait("the progress did not move on from " + first,
             lambda: (lambda t: t and int(re.fullmatch(progress, t).group(2).replace(",", "")) > rows and t)(
                 status_text(progress)), 30)
keys("Escape")
told = wait("the status bar did not say the export was cancelled",
            lambda: status_text(r"Export of run 1 cancelled: .*"), 30)
print(f"PASS: read \"{first}\", then \"{later}\"; after Esc: \"{told}\"")
PY
export_in_viewer "$work/big.txt" "$work/out/run.xlsx" "$work/cancel.py"
cmp -s "$work/out/run.xlsx" "$work/old.xlsx" || fail "the workbook there before was changed by a cancelled export"
left=$(ls -A "$work/out")
[ "$left" = run.xlsx ] || fail "a cancelled export left files: $left"
kill "${pids[-1]}" 2>/dev/null || true

# Let to finish: the same cells as --xlsx writes, sheet by sheet.
cat >"$work/finish.py" <<'PY'
told = wait("the status bar did not say the workbook was written",
            lambda: status_text(r"Run 1 written as a workbook to .*"), 120)
print(f"PASS: \"{told}\"")
PY
export_in_viewer "$work/small.txt" "$work/out/run.xlsx" "$work/finish.py"
"$viewer" --xlsx 1 "$work/small.txt" "$work/command.xlsx" || fail "--xlsx exited $?"
/usr/bin/python3 - "$work/out/run.xlsx" "$work/command.xlsx" <<'PY' || fail "the window's workbook differs from --xlsx's"
import sys

import openpyxl


def cells(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = {}
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            if sheet.title == "About" and row[0].value == "Written at":
                continue  # the moment each was written
            rows.append([(c.value, c.data_type, c.number_format) for c in row])
        sheets[sheet.title] = rows
    return sheets


window, command = cells(sys.argv[1]), cells(sys.argv[2])
if list(window) != list(command):
    sys.exit(f"FAIL: the window's sheets are {list(window)}, --xlsx's {list(command)}")
for name in window:
    if len(window[name]) != len(command[name]):
        sys.exit(f"FAIL: sheet {name}: {len(window[name])} rows in the window's, {len(command[name])} in --xlsx's")
    for r, (a, b) in enumerate(zip(window[name], command[name]), start=1):
        if a != b:
            sys.exit(f"FAIL: sheet {name}, row {r}: the window wrote {a}, --xlsx {b}")
print(f"PASS: {sum(len(rows) for rows in window.values())} rows of cells the same in "
      f"{', '.join(window)}")
PY
