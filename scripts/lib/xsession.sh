# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# Helpers for driving the logger's real window on a virtual X server (sourced).
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"
# The table of the main window's controls that the program is built from.
form_layout="$(dirname "${BASH_SOURCE[0]}")/../../src/ui/Form8018.layout"

# Prints the middle of a control, in twips, as "x y": the control's name in the layout
# table and, for a control of each channel, the channel.
control_point() {
  awk -v name="$1" -v c="${2:-0}" '
    $1 == name { print $2 + $6 * c + int($4 / 2), $3 + int($5 / 2); found = 1; exit }
    END { if (!found) { print "no control " name " in the layout table" > "/dev/stderr"; exit 1 } }
  ' "$form_layout"
}

# Starts Xvfb on a free display, exports DISPLAY and records the pid in XVFB_PID.
#   start_xvfb LOG [WIDTHxHEIGHT]     the screen's size, 1024x400 unless given
start_xvfb() {
  local log=$1 size=${2:-1024x400} displayfile
  displayfile=$(mktemp)
  Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp 9>"$displayfile" >"$log" 2>&1 &
  XVFB_PID=$!
  wait_for 5 "Xvfb did not give its display number within 5 s; see $log" test -s "$displayfile" \
    || return 1
  export DISPLAY=":$(head -1 "$displayfile")"
  rm -f "$displayfile"
}

# Prints the X window id of the logger's main window once it is on screen.
logger_window() {
  xdotool search --onlyvisible --name "RazuvUzozuv 8018 Thermocouple Input" 2>/dev/null \
    | head -1 | grep .
}

# Waits for the logger's main window to be on screen; prints its X window id.
wait_for_window() {
  wait_for 10 "the logger's window did not appear within 10 s" logger_window || return 1
  logger_window
}

# Clicks a point of the window's inside area given in twips (15 to a pixel at 96 dpi),
# below the menu bar, which takes what the window is taller than its inside area.
click_twips() {
  local wid=$1 x=$2 y=$3 height menu
  height=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
  read -r _ inside <<<"$(awk '$1 == "inside" { print $4, $5 }' "$form_layout")"
  menu=$((height - inside / 15))
  xdotool mousemove --window "$wid" $((x / 15)) $((menu + y / 15)) click 1
}

# Replaces the text of the field at a point (twips) with the given text.
type_into() {
  local wid=$1 x=$2 y=$3 text=$4
  click_twips "$wid" "$x" "$y"
  xdotool key ctrl+a type --delay 15 "$text"
}

# Prints the X window id of the About window once it is on screen.
about_window() {
  xdotool search --onlyvisible --name "About the Author" 2>/dev/null | head -1 | grep .
}

# Opens the About window from the Help menu of the window; prints its X window id.
open_about() {
  # The menu takes the second key from its queue once it is open.
  xdotool key --window "$1" alt+h a
  wait_for 5 "the About window did not appear within 5 s of Help, About" about_window || return 1
  about_window
}

# The middles of the controls the scripts use: pass them as "${START_BUTTON[@]}".
read -r -a START_BUTTON <<<"$(control_point Command1)"
read -r -a TEST_NAME <<<"$(control_point Text1)"
read -r -a RATE_LIST <<<"$(control_point Combo2)"
read -r -a CHANNEL0_LIST <<<"$(control_point Combo1 0)"
read -r -a CHANNEL1_LIST <<<"$(control_point Combo1 1)"

# Succeeds once the file holds a data row (a line starting with its date).
has_data_row() { grep -q '^[0-9][0-9]/[0-9][0-9]/20[0-9][0-9],' "$1" 2>/dev/null; }

# Prints the X window id of the first window on screen whose title matches the pattern.
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 | grep .; }

# Waits for any window whose title matches the pattern; prints its X window id.
wait_for_window_named() {
  wait_for 10 "no window named \"$1\" appeared within 10 s" window_named "$1" || return 1
  window_named "$1"
}
