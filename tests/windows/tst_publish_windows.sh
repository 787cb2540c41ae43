#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The zip's publisher under Wine against a real broker on this side: a data file under
# c:\derider with a backlog of rows, published to mosquitto on a free port; killed halfway,
# started again, it goes on from its saved state under %LOCALAPPDATA% with the rows added
# meanwhile; Ctrl+C stops it, exit 0. Every row arrives, in order, a row resent only when
# the kill came before its acknowledgement was saved. Then TLS, with --cafile and with the
# Windows root store.
#   tst_publish_windows.sh ZIP PREFIX
set -euo pipefail
zip=$1 prefix=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh" # wait_for

source "$here/tests/windows/prefix.sh"
command -v mosquitto >/dev/null || fail "mosquitto is not installed (scripts/install-deps)"

copy_prefix "$prefix" "$work/prefix"
unpack_program "$zip" tc8018-publish.exe

start_broker
subscribe 'tc8018/oven/#' "$work/sub.out"

data=$work/prefix/drive_c/derider/data/8018.txt
write_run "$data" 20000

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH DISPLAY
published() { grep -c '^tc8018/oven/row ' "$work/sub.out" || true; }
offsets() { grep '^tc8018/oven/row ' "$work/sub.out" | sed -n 's/.*"offset":\([0-9]*\).*/\1/p'; }
has_published() { [ "$(published)" -gt 0 ]; }
all_published() { [ "$(offsets | sort -un | wc -l)" -eq 20200 ]; }
some_published() { [ "$(published)" -ge 2000 ]; }
state_files() { find "$work/prefix/drive_c/users" -path '*AppData/Local/tc8018/publish-*.json'; }
has_state() { [ -n "$(state_files)" ]; }
ended() { [ ! -e "/proc/$1" ]; }
start_publisher() {
  wine "$program" --host 127.0.0.1 --port "$port" --id oven 'c:\derider\data\8018.txt' \
    >>"$work/publish.out" 2>>"$work/publish.err" </dev/null &
  publisher=$!
  pids+=("$publisher")
}
start_publisher
wait_for 60 "no row reached the broker within 60 s" has_published || fail "no row"
wait_for 20 "no state file under %LOCALAPPDATA%\\tc8018" has_state || fail "no state"
wait_for 60 "not 2000 rows at the broker within 60 s" some_published || fail "too few rows"

# Killed without a chance to save, while the backlog goes out.
wine taskkill /f /im tc8018-publish.exe >"$work/kill.out" 2>&1 </dev/null || fail "taskkill failed"
wait_for 15 "the killed publisher's wine did not end" ended "$publisher" || fail "still running"
before=$(published)
data_rows 20001 20200 >>"$data"
start_publisher
wait_for 90 "not every row reached the broker within 90 s of the restart" all_published \
  || fail "$(published) rows published"

# Ctrl+C: the state saved, exit 0.
kill -INT "$publisher"
wait_for 15 "the publisher did not end within 15 s of Ctrl+C" ended "$publisher" || fail "still running"
status=0
wait "$publisher" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status after Ctrl+C"

# Every row in order: each offset is the next one or one sent before (a resend after the kill).
offsets >"$work/offsets"
in_order "$work/offsets" || fail "rows out of order: $(head -c 300 "$work/offsets")"
total=$(wc -l <"$work/offsets")

# TLS: the broker's certificate checked against the authority given with --cafile, and
# against the Windows root store without it, which does not hold the test's authority.
tls=$work/tls
mkdir "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tls/ca.key" -out "$tls/ca.crt" -days 2 \
  -subj "/CN=tc8018 test authority" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$tls/broker.key" -out "$tls/broker.csr" -subj /CN=localhost 2>/dev/null
openssl x509 -req -in "$tls/broker.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
  -out "$tls/broker.crt" -days 2 -extfile <(printf 'subjectAltName=DNS:localhost\n') 2>/dev/null
# mosquitto started as root reads its files as the user mosquitto.
chmod 711 "$work" && chmod 755 "$tls" && chmod 644 "$tls"/*
start_broker "cafile $tls/ca.crt\ncertfile $tls/broker.crt\nkeyfile $tls/broker.key"
cp "$tls/ca.crt" "$work/prefix/drive_c/ca.crt"
small=$work/prefix/drive_c/derider/data/small.txt
head -n 13 "$data" >"$small"
mosquitto_sub -h localhost -p "$port" --cafile "$tls/ca.crt" -q 1 -v -t 'tc8018/secure/row' -C 10 \
  >"$work/tls-sub.out" 2>&1 &
subscriber=$!
pids+=("$subscriber")
sleep 0.5
wine "$program" --host localhost --port "$port" --id secure --cafile 'c:\ca.crt' 'c:\derider\data\small.txt' \
  >"$work/tls.out" 2>"$work/tls.err" </dev/null &
publisher=$!
pids+=("$publisher")
wait_for 60 "the 10 rows did not come over TLS within 60 s" ended "$subscriber" || fail "no rows over TLS"
kill -INT "$publisher"
wait_for 15 "the TLS publisher did not end within 15 s of Ctrl+C" ended "$publisher" || fail "still running"
status=0
env -u SSL_CERT_FILE -u SSL_CERT_DIR wine "$program" --host localhost --port "$port" --id refused --tls \
  'c:\derider\data\small.txt' >"$work/refused.out" 2>"$work/refused.err" </dev/null || status=$?
[ "$status" -eq 5 ] || fail "exit status $status against an authority outside the root store"
tr -d '\r' <"$work/refused.err" | grep -q "not signed by an authority in the system's certificate store (the Windows root store)" \
  || fail "the refusal does not name the Windows root store"
echo "PASS: the zip's publisher under Wine: 20200 rows through a kill at row $before, $((total - 20200)) resent, stopped by Ctrl+C; TLS with --cafile, refused by the root store"
