# Helpers for driving the logger's real window on a virtual X server (sourced).

# Starts Xvfb on a free display, exports DISPLAY and records the pid in XVFB_PID.
start_xvfb() {
  local log=$1 displayfile
  displayfile=$(mktemp)
  Xvfb -displayfd 9 -screen 0 1024x400x24 -nolisten tcp 9>"$displayfile" >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
  [ -s "$displayfile" ] || { echo "Xvfb did not start; see $log" >&2; return 1; }
  export DISPLAY=":$(head -1 "$displayfile")"
  rm -f "$displayfile"
}

# Waits for the logger's main window; prints its X window id.
wait_for_window() {
  wait_for_window_named "RazuvUzozuv 8018 Thermocouple Input"
}

# Clicks a point of the window's inside area given in twips (15 to a pixel at 96 dpi),
# below the menu bar, which takes what the window is taller than its inside area.
click_twips() {
  local wid=$1 x=$2 y=$3 height menu
  height=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
  menu=$((height - 2670 / 15))
  xdotool mousemove --window "$wid" $((x / 15)) $((menu + y / 15)) click 1
}

# Replaces the text of the field at a point (twips) with the given text.
type_into() {
  local wid=$1 x=$2 y=$3 text=$4
  click_twips "$wid" "$x" "$y"
  xdotool key ctrl+a type --delay 15 "$text"
}

# Opens the About window from the Help menu of the window; prints its X window id.
open_about() {
  local wid=$1 about=""
  xdotool key --window "$wid" alt+h
  sleep 0.3
  xdotool key a
  for _ in $(seq 50); do
    about=$(xdotool search --name "About the Author" 2>/dev/null | head -1 || true)
    [ -n "$about" ] && { echo "$about"; return 0; }
    sleep 0.1
  done
  return 1
}

# Points in twips inside the controls the scripts use.
START_BUTTON="960 780"
TEST_NAME="9000 260"
RATE_LIST="3300 990"
CHANNEL0_LIST="700 1470"
CHANNEL1_LIST="1900 1470"

# Waits for any window whose title matches the pattern; prints its X window id.
wait_for_window_named() {
  local wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.1
  done
  return 1
}
