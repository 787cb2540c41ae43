#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The example settings files of the package pass --check as shipped and with every
# setting in them uncommented: what the docs tell an operator to uncomment works. The
# files they name in a home folder are made in a folder of the test's own.
set -euo pipefail
record=$1
publish=$2
packaging=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

home=$out/home/operator
mkdir -p "$home/.config/tc8018" "$out/etc"
printf 'secret\n' >"$home/.config/tc8018/password"
printf '[Vin0]\nwarningHigh=800\ncriticalHigh=900\n' >"$home/.config/tc8018/oven.ini"
cp "$home/.config/tc8018/oven.ini" "$out/etc/furnace-2.limits"

# The example as shipped, and with "# key = value" lines uncommented.
variants() {
    local example=$1 name=$2
    sed "s|/home/operator|$home|g" "$example" >"$out/etc/$name.conf"
    sed -E "s|/home/operator|$home|g; s/^# ?([a-z][a-z0-9-]* = )/\1/" "$example" >"$out/etc/$name-all.conf"
    grep -q '^# \?[a-z][a-z0-9-]* = ' "$example" || fail "$example has no commented settings"
}

variants "$packaging/record.conf" record
for settings in "$out/etc/record.conf" "$out/etc/record-all.conf"; do
    env -u STATE_DIRECTORY "$record" --check --settings "$settings" >"$out/check.out" 2>"$out/check.err" ||
        fail "tc8018-record --check --settings $settings: $(cat "$out/check.err")"
done
grep -q '^vin3: +/- 2.5V$' "$out/check.out" || fail "the uncommented vin3 was not read: $(cat "$out/check.out")"

# The publisher's check tries the broker too: a port where none listens, so that only
# the settings decide (exit 5 is "broker unreachable", 2 "bad settings").
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
variants "$packaging/publish.conf" publish
for settings in "$out/etc/publish.conf" "$out/etc/publish-all.conf"; do
    status=0
    "$publish" --check --settings "$settings" --host 127.0.0.1 --port "$closed" \
        >"$out/check.out" 2>"$out/check.err" || status=$?
    [ "$status" = 5 ] || fail "tc8018-publish --check --settings $settings: exit $status: $(cat "$out/check.err")"
    grep -q "cannot connect to the broker at 127.0.0.1:$closed" "$out/check.err" ||
        fail "no broker tried: $(cat "$out/check.err")"
done
grep -q '^limits: .*oven.ini$' "$out/check.out" || fail "the uncommented limits were not read: $(cat "$out/check.out")"

# The one for InfluxDB, against an endpoint where none listens.
variants "$packaging/publish-influx.conf" influx
sed -i "s|/etc/tc8018/publish/influx-token|$home/.config/tc8018/password|" "$out/etc/influx-all.conf"
for settings in "$out/etc/influx.conf" "$out/etc/influx-all.conf"; do
    status=0
    "$publish" --check --settings "$settings" --influx-url "http://127.0.0.1:$closed/write?db=plant" \
        >"$out/check.out" 2>"$out/check.err" || status=$?
    [ "$status" = 5 ] || fail "tc8018-publish --check --settings $settings: exit $status: $(cat "$out/check.err")"
done
grep -q '^token file: .*password$' "$out/check.out" || fail "the token file was not read: $(cat "$out/check.out")"
echo "PASS"
