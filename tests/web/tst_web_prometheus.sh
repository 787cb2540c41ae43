#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The alerting rules pass promtool's check and their own tests; then a Prometheus of the
# test's own, on a free port, scrapes tc8018-web, and the values it stored and the alerts
# its rules raise are read back through its HTTP API.
set -euo pipefail
web=$1
packaging=$(realpath "$2")
tests=$(realpath "$3")
out=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

command -v promtool >/dev/null && command -v prometheus >/dev/null ||
  { echo "SKIP: prometheus is not installed: run scripts/install-deps"; exit 77; }
promtool check rules "$packaging/tc8018-web.rules.yml" >"$out/check.log" 2>&1 ||
  { cat "$out/check.log"; fail "promtool check rules refuses the rules"; }
(cd "$tests" && promtool test rules rules_test.yml) >"$out/rules.log" 2>&1 ||
  { cat "$out/rules.log"; fail "promtool test rules"; }

# A followed run whose last row came ten minutes ago: stale, with a critical alarm active.
data=$out/8018.txt
{
  printf 'Start,oven\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,Type J,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  printf '12/18/2026,09:10,+0020.0,+0021.0,,,,,,\r\n'
  printf '12/18/2026,09:11,+0120.0,,,,,,,\r\n'
  printf '12/18/2026,09:12,+0125.5,,,,,,,\r\n'
} >"$data"
touch -d '10 minutes ago' "$data"
printf '[Vin0]\ncriticalHigh=100\n' >"$out/limits.ini"
cat >"$out/web.conf" <<CONF
listen = 127.0.0.1:0
file.oven = $data
limits.oven = $out/limits.ini
CONF
"$web" --settings "$out/web.conf" 2>"$out/web.log" &
pids+=($!)
for _ in $(seq 100); do
  port=$(sed -n 's/.*serving on port \([0-9]*\).*/\1/p' "$out/web.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "${port:-}" ] || { cat "$out/web.log"; fail "tc8018-web did not start"; }

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
prom_port=$(free_port)
cat >"$out/prometheus.yml" <<CONF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $packaging/tc8018-web.rules.yml
scrape_configs:
  - job_name: tc8018-web
    static_configs:
      - targets: ["127.0.0.1:$port"]
CONF
prometheus --config.file="$out/prometheus.yml" --storage.tsdb.path="$out/tsdb" \
  --web.listen-address="127.0.0.1:$prom_port" >"$out/prometheus.log" 2>&1 &
pids+=($!)

query() {
  curl -sf --get "http://127.0.0.1:$prom_port/api/v1/query" --data-urlencode "query=$1" |
    /usr/bin/python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "")'
}
wait_for() { # query, expected value
  local got=""
  for _ in $(seq 120); do
    got=$(query "$1" 2>/dev/null || true)
    [ "$got" = "$2" ] && return 0
    sleep 0.5
  done
  tail -5 "$out/prometheus.log"
  fail "$1 is \"$got\" in Prometheus, not $2"
}
wait_for 'tc8018_rows{file="oven"}' 3
wait_for 'tc8018_reading{file="oven",channel="0",range="Type K",unit="°C"}' 125.5
wait_for 'tc8018_reading{file="oven",channel="1"}' NaN
wait_for 'tc8018_empty_rows{file="oven",channel="1"}' 2
# The high alarm and the no-new-row alarm.
wait_for 'tc8018_active_alarms{file="oven",level="critical"}' 2
wait_for 'tc8018_stale{file="oven"}' 1
wait_for 'count(ALERTS{alertname="TC8018CriticalAlarm",alertstate="firing",file="oven"})' 1
# The stopped log's alert waits a minute before it fires: pending shows the rule holds.
wait_for 'count(ALERTS{alertname="TC8018LogStopped",file="oven"})' 1
echo "PASS: Prometheus scraped tc8018-web on port $port and its rules fire on a critical alarm and a stopped log"
