#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The logger as a screen reader sees it, over AT-SPI: on a virtual X server, in a D-Bus
# session of its own with an accessibility bus, against the simulated module. The Vin 0
# range list and the Start button are found by their names, the list is set and Start is
# pressed through their accessible interfaces, and the row is checked in the data file.
# Then the viewer, by its names and the keyboard: the status bar names the worst active
# alarm of a followed run after the next row and after a restart, and Shift+F10 opens the
# alarm list's context menu.
#   tst_accessibility.sh LOGGER SIMULATOR VIEWER
set -euo pipefail
program=$1 simulator=$2 viewer=$3
if [ -z "${TC8018_IN_DBUS_SESSION:-}" ]; then
  exec dbus-run-session -- env TC8018_IN_DBUS_SESSION=1 bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh"
source "$here/scripts/lib/scratch.sh"

start_xvfb "$work/xvfb.log" || fail "no virtual X server"
pids+=("$XVFB_PID")
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
a11y_bus() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}
wait_for 10 "the accessibility bus did not start within 10 s" a11y_bus \
  || fail "$(cat "$work/atspi.log")"

"$simulator" --link "$work/com1" >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for 5 "the simulator did not print its device path within 5 s" \
  test -s "$work/sim.out" -a -e "$work/com1" || fail "$(cat "$work/sim.out")"

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
TC8018_COM1="$work/com1" TC8018_ROOT="$work" "$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

TC8018_TEST_SUPPORT=$here/tests/support /usr/bin/python3 - "$program_pid" "$work/derider/data/8018.txt" <<'PY' || fail "$(cat "$work/program.log")"
import os
import re
import sys

import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.environ["TC8018_TEST_SUPPORT"])
from atspi_helpers import application, wait  # noqa: E402

pid, data_file = int(sys.argv[1]), sys.argv[2]


def named(root, role, name):
    return pyatspi.findDescendant(root, lambda a: a.getRole() == role and a.name == name)


def display(root, name):
    """A label that shows a value: the caption beside it may carry the same name."""
    return pyatspi.findDescendant(root, lambda a: a.getRole() == pyatspi.ROLE_LABEL
                                  and a.name == name and "Text" in a.get_interfaces())


def press(accessible, action):
    actions = accessible.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        sys.exit(f"FAIL: {accessible.name} offers {names}, not {action}")
    actions.doAction(names.index(action))


def text_of(accessible):
    return accessible.queryText().getText(0, -1)


app = wait("the logger did not appear on the accessibility bus", lambda: application(pid), 20)
start = wait("no push button named Start", lambda: named(app, pyatspi.ROLE_PUSH_BUTTON, "Start"), 20)
vin0 = wait("no combo box named \"Vin 0 input range\"",
            lambda: named(app, pyatspi.ROLE_COMBO_BOX, "Vin 0 input range"), 10)
label = [r.getTarget(0).name for r in vin0.getRelationSet()
         if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
if label != ["Vin 0"]:
    sys.exit(f"FAIL: the Vin 0 list is labelled by {label}")

field = wait("no text field in the Vin 0 list",
             lambda: pyatspi.findDescendant(vin0, lambda a: a.getRole() == pyatspi.ROLE_TEXT), 5)
field.queryEditableText().setTextContents("Type K")
wait("the Vin 0 list did not take \"Type K\"", lambda: text_of(field) == "Type K", 5)
press(start, "Press")

status = wait("no status display", lambda: display(app, "Status"), 5)
wait("the status did not show the scan", lambda: text_of(status).startswith("Sampling Vin"), 10)
wait("the button's name did not become Stop", lambda: start.name == "Stop", 5)


def first_row():
    with open(data_file, "rb") as f:
        lines = f.read().split(b"\r\n")
    rows = [line for line in lines if re.match(rb"^\d\d/\d\d/\d{4},\d\d:\d\d,", line)]
    return (lines, rows[0]) if rows else None


lines, row = wait("no data row reached the data file", first_row, 30)
if lines[2] != b",,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used":
    sys.exit(f"FAIL: the range line is {lines[2]!r}")
vin0_reading = row.split(b",")[2]
if not re.fullmatch(rb"[+-]\d{4}\.\d", vin0_reading):
    sys.exit(f"FAIL: the row's Vin 0 reading is {vin0_reading!r}: {row!r}")
reading = wait("no reading display named \"Vin 0 reading\"",
               lambda: display(app, "Vin 0 reading"), 5)
wait("the Vin 0 reading display does not read as the row",
     lambda: text_of(reading) == vin0_reading.decode(), 5)
press(start, "Press")
wait("no stop line after Stop", lambda: open(data_file, "rb").read().endswith(b"Stop,test\r\n"), 10)
print("PASS: Start and the Vin 0 list found and used by name; row", row.decode())
PY

# The viewer on a followed run above its critical limit, the limits kept as the window
# keeps them for the file and its test name.
export XDG_CONFIG_HOME="$work/config"
oven="$work/oven.txt"
printf 'Start,oven\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n,,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n' >"$oven"
printf '12/18/2026,09:10,+0150.0,,,,,,,\r\n12/18/2026,09:11,+0205.0,,,,,,,\r\n' >>"$oven"
group=$(printf '%s\n%s' "$(realpath "$oven")" oven | sha1sum | cut -c1-16)
mkdir -p "$XDG_CONFIG_HOME/tc8018"
printf '[limits]\n%s\\alarms\\staleRun=true\n%s\\Vin0\\criticalHigh=200\n' "$group" "$group" \
  >"$XDG_CONFIG_HOME/tc8018/tc8018-view.conf"
start_viewer() {
  "$viewer" "$oven" >>"$work/viewer.log" 2>&1 &
  viewer_pid=$!
  pids+=("$viewer_pid")
}
# The viewer as a screen reader and the keyboard find it: "follow" while rows come,
# "restart" on a viewer opened again on the same file.
cat >"$work/viewer_a11y.py" <<'PY'
import os
import subprocess
import sys

import pyatspi

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.environ["TC8018_TEST_SUPPORT"])
from atspi_helpers import application, wait  # noqa: E402

phase, pid, oven, wid = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
alarm = "Alarm: Vin 0 critical high: %s °C above 200 °C since 2026-12-18 09:11"


def status_text(app):
    label = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_LABEL
                                   and a.description == "The worst active alarm")
    return label.name if label else None


def windows():
    """The viewer's visible windows: its main window, and a menu while one is open."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True)
    return len(found.stdout.split())


app = wait("the viewer did not appear on the accessibility bus", lambda: application(pid), 20)
if phase == "follow":
    wait("the status bar does not name the alarm",
         lambda: (status_text(app) or "").startswith(alarm % 205), 20)
    with open(oven, "ab") as f:
        f.write(b"12/18/2026,09:12,+0206.0,,,,,,,\r\n")
    # The next row is taken (the alarm's extreme grows with it) and the alarm stays named.
    wait("after the next row the status bar does not name the alarm",
         lambda: (status_text(app) or "").startswith(alarm % 206), 10)
    print("PASS: the status bar names the worst active alarm, after the next row too")
    sys.exit(0)

wait("after a restart the status bar does not name the alarm",
     lambda: (status_text(app) or "").startswith(alarm % 206), 20)
alarms = wait("no alarm list", lambda: pyatspi.findDescendant(
    app, lambda a: a.name == "Alarms of the chosen run"), 10)
# By the keyboard: Ctrl+1 to the run list, Tab on to the alarm list, then Shift+F10.
subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", "ctrl+1", "Tab"], check=True)
wait("Ctrl+1 and Tab did not bring the focus to the alarm list",
     lambda: alarms.getState().contains(pyatspi.STATE_FOCUSED), 10)
before = windows()
subprocess.run(["xdotool", "key", "shift+F10"], check=True)
wait("Shift+F10 on the alarm list opened no menu", lambda: windows() == before + 1, 10)
subprocess.run(["xdotool", "key", "Escape"], check=True)
wait("Escape did not close the menu", lambda: windows() == before, 10)
print("PASS: after a restart the status bar names the alarm; Shift+F10 opens the list's menu")
PY
start_viewer
TC8018_TEST_SUPPORT=$here/tests/support /usr/bin/python3 "$work/viewer_a11y.py" follow "$viewer_pid" "$oven" "" || fail "$(cat "$work/viewer.log")"
kill "$viewer_pid"
wait "$viewer_pid" 2>/dev/null || true
start_viewer
wid=$(wait_for_window_named "oven.txt: run 1") || fail "no viewer window: $(cat "$work/viewer.log")"
TC8018_TEST_SUPPORT=$here/tests/support /usr/bin/python3 "$work/viewer_a11y.py" restart "$viewer_pid" "$oven" "$wid" || fail "$(cat "$work/viewer.log")"
