#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The Windows publisher's backlog rate under Wine against the Linux publisher's, in turn
# on the same file and broker (A B A B, PAIRS pairs, 7 by default): a week's backlog at
# 10 s (60,480 rows, or BENCH_ROWS), timed from the publisher's start to the last row at a
# subscriber, the Windows program's start under Wine included.
# Prints each pair and the median of the pairwise ratios with their range.
#   bench/publish-windows.sh ZIP PREFIX LINUX_PUBLISHER [PAIRS]
# ZIP is the Windows zip (scripts/windows package), PREFIX a Wine prefix (build-windows/wine),
# LINUX_PUBLISHER the Linux build's tc8018-publish.
set -euo pipefail
zip=$1 prefix=$2 linux=$3 pairs=${4:-7}
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/lib/xsession.sh" # wait_for
source "$here/tests/windows/prefix.sh"

copy_prefix "$prefix" "$work/prefix"
unpack_program "$zip" tc8018-publish.exe
start_broker
rows=${BENCH_ROWS:-60480}
data=$work/prefix/drive_c/derider/data/8018.txt
mkdir -p "$(dirname "$data")"
{
  printf 'Start,oven 1\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  awk -v n=$rows 'BEGIN { for (i = 0; i < n; i++) printf "12/%02d/2026,%02d:%02d,+%04d.5,,,,,,,\r\n", 11 + int(i / 8640), int(i / 360) % 24, int(i / 6) % 60, i % 1000 }'
} >"$data"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH DISPLAY

# One backlog: a fresh state and topic, the subscriber first; seconds to the last row.
backlog() {
  local kind=$1 id=$2 start sub publisher
  mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -t "tc8018/$id/row" -C $rows >/dev/null &
  sub=$!
  sleep 0.3
  start=$(date +%s.%N)
  if [ "$kind" = windows ]; then
    wine "$program" --host 127.0.0.1 --port "$port" --id "$id" 'c:\derider\data\8018.txt' \
      >/dev/null 2>&1 </dev/null &
  else
    XDG_STATE_HOME=$work/state-$id "$linux" --host 127.0.0.1 --port "$port" --id "$id" "$data" \
      >/dev/null 2>"$work/linux.err" </dev/null &
  fi
  publisher=$!
  wait "$sub" || { cat "$work/linux.err" >&2; fail "the subscriber of $kind $id failed"; }
  echo "$(date +%s.%N) - $start" | bc
  kill -INT "$publisher"
  wait "$publisher" || true
}
ratios=()
for ((i = 1; i <= pairs; i++)); do
  w=$(backlog windows "w$i")
  l=$(backlog linux "l$i")
  ratio=$(echo "scale=3; $w / $l" | bc)
  ratios+=("$ratio")
  printf 'pair %d: Wine %.2f s (%d rows/s), Linux %.2f s (%d rows/s), ratio %s\n' "$i" "$w" \
    "$(echo "$rows / $w" | bc)" "$l" "$(echo "$rows / $l" | bc)" "$ratio"
done
sorted=$(printf '%s\n' "${ratios[@]}" | sort -n)
median=$(sed -n "$(((pairs + 1) / 2))p" <<<"$sorted")
echo "Wine / Linux backlog time, median of $pairs pairs: $median (min $(head -1 <<<"$sorted"), max $(tail -1 <<<"$sorted"))"
