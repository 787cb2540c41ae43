#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The services' units: systemd reads every line of them (a key it does not know is ignored,
# and would silently loosen the sandbox), systemd-analyze verify accepts the system units
# with the programs in place, and the exposure systemd-analyze security gives each unit
# offline is within its bound.
set -euo pipefail
packaging=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is not installed: run scripts/install-deps"; exit 77; }
# The user manager's search paths need a runtime folder, even offline.
mkdir -m 700 "$out/runtime"
export XDG_RUNTIME_DIR=$out/runtime

# unit, manager, highest exposure
units=(
  "tc8018-record@.service system 1.5"
  "tc8018-publish@.service system 2.0"
  "tc8018-publish.service user 2.0"
  "tc8018-web@.service system 2.0"
)
report=""
for entry in "${units[@]}"; do
  read -r unit manager bound <<<"$entry"
  mode=()
  [ "$manager" = user ] && mode=(--user)
  systemd-analyze security "${mode[@]}" --offline=true "$packaging/$unit" >"$out/security.log" 2>"$out/security.err" ||
    { cat "$out/security.log" "$out/security.err"; fail "systemd-analyze security cannot judge $unit"; }
  [ ! -s "$out/security.err" ] || { cat "$out/security.err"; fail "systemd does not understand every line of $unit"; }
  exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' "$out/security.log")
  [ -n "$exposure" ] || { cat "$out/security.log"; fail "systemd-analyze security gave no exposure for $unit"; }
  awk -v e="$exposure" -v b="$bound" 'BEGIN { exit !(e <= b) }' ||
    { grep '✗' "$out/security.log"; fail "$unit is exposed $exposure, more than $bound: the lines above say where"; }
  report+=" $unit $exposure (<= $bound);"
done

# verify loads a system unit with its dependencies: it needs the system's own units and
# the programs the units start, here stand-ins in a root of the test's own.
system_units=/usr/lib/systemd/system
if [ -f "$system_units/sysinit.target" ]; then
  root=$out/root
  mkdir -p "$root/usr/bin" "$root/usr/lib/systemd" "$root/etc"
  cp -a "$system_units" "$root/usr/lib/systemd/system"
  for program in tc8018-record tc8018-publish tc8018-web; do
    printf '#!/bin/sh\n' >"$root/usr/bin/$program"
    chmod +x "$root/usr/bin/$program"
  done
  cp "$packaging/tc8018-record@.service" "$packaging/tc8018-publish@.service" "$packaging/tc8018-web@.service" \
    "$root/usr/lib/systemd/system/"
  systemd-analyze verify --root="$root" --man=no tc8018-record@furnace-2.service \
    tc8018-publish@furnace-2.service tc8018-web@furnace-2.service >"$out/verify.log" 2>&1 ||
    { cat "$out/verify.log"; fail "systemd-analyze verify rejects the system units"; }
  [ ! -s "$out/verify.log" ] || { cat "$out/verify.log"; fail "systemd-analyze verify warns about the system units"; }
  report+=" systemd-analyze verify accepts the system units"
else
  report+=" (verify left out: this system has no $system_units/sysinit.target)"
fi
echo "PASS:$report"
