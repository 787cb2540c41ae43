# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# What a Windows end to end needs (sourced, with $here the checkout): the scratch folder
# $work of scripts/lib/scratch.sh, whose cleanup also ends the Wine server of the test's copy
# of the prefix, $work/prefix; and copy_prefix FROM TO, which makes that copy.
source "$here/scripts/lib/scratch.sh"
cleanup_prefix() { WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; cleanup; }
trap cleanup_prefix EXIT

# Ends the test with a failure and the last lines of what its programs wrote; a test may
# put a fail of its own in its place.
fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$work"/*.out "$work"/*.err "$work/services.log"; do
    [ -f "$log" ] && { echo "--- $(basename "$log")"; tr -d '\r' <"$log" | tail -n 30; } >&2
  done
  exit 1
}

# The suites that run in the prefix meanwhile make and remove temporary folders in it, and a
# folder gone mid-copy fails the copy, so a failed copy is made again, a few times.
copy_prefix() {
  local from=$1 to=$2 try
  for try in 1 2 3 4; do
    rm -rf "$to"
    cp -a "$from" "$to" 2>/dev/null && return 0
    sleep 0.5
  done
  rm -rf "$to"
  cp -a "$from" "$to"
}

# Unpacks the zip $1 into $work/app and sets program to its program named $2.
unpack_program() {
  unzip -q "$1" -d "$work/app"
  program=$(find "$work/app" -name "$2" | head -n 1)
  [ -n "$program" ] || fail "no $2 in $1"
}

# Starts the Linux simulated module $1 on the link $2 and waits until the link is there.
start_simulator() {
  "$1" --link "$2" >"$work/sim.out" 2>&1 &
  pids+=($!)
  wait_for 5 "the simulator did not make its link $2 within 5 s" test -e "$2" \
    || fail "$(cat "$work/sim.out")"
}

# Starts mosquitto on this side on a port that was free a moment ago (another one if it was
# taken meanwhile) and sets port to it; $1, when given, holds more lines of its settings.
start_broker() {
  local try broker="" more=${1:-}
  broker_up() { grep -q " running$" "$work/mosquitto.out"; }
  for try in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    # A subscriber's queue without a limit: a fast publisher's backlog would overflow the default.
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 0\n%b\n' \
      "$port" "$more" >"$work/mosquitto.conf"
    mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.out" 2>&1 &
    broker=$!
    if wait_for 5 "mosquitto did not listen on port $port" broker_up 2>/dev/null; then
      pids+=("$broker")
      return 0
    fi
    kill "$broker" 2>/dev/null || true
  done
  fail "mosquitto did not start: $(cat "$work/mosquitto.out")"
}

# A subscriber at QoS 1 to the topic $1 of that broker, each message as "topic payload" in
# the file $2.
subscribe() {
  mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -v -t "$1" >"$2" 2>&1 &
  pids+=($!)
  sleep 0.5
}

# Data rows numbered $1 to $2 as the logger writes them, a minute apart.
data_rows() {
  local i
  for ((i = $1; i <= $2; i++)); do
    printf '12/18/2026,%02d:%02d,+%04d.5,,,,,,,\r\n' $((i / 60 % 24)) $((i % 60)) $((i % 1000))
  done
}
# The data file $1 with one run of the rows 1 to $2.
write_run() {
  mkdir -p "$(dirname "$1")"
  {
    printf 'Start,oven 1\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
    printf ',,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
    data_rows 1 "$2"
  } >"$1"
}
# Whether the offsets of the rows at the broker, one a line in the file $1, came in order:
# each is the next one or one sent before (a resend after a kill). Says the first that did not.
in_order() {
  awk 'BEGIN { last = -1 } { if ($1 > last) { if (seen[$1]) bad = 1; last = $1 } else if (!seen[$1]) { print "offset " $1 " came after " last; bad = 1 } seen[$1] = 1 }
       END { exit bad }' "$1"
}
