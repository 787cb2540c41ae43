#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The .deb holds the programs, their manual pages, the desktop entry, icon, AppStream data,
# the publisher's user service, the system services and their users, copyright and changelog, depends on the Qt runtime and
# libmosquitto, and passes Debian's own checks: lintian, desktop-file-validate and appstreamcli print no error and no warning on it.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in lintian desktop-file-validate appstreamcli systemd-sysusers; do
  command -v "$tool" >/dev/null || fail "$tool is not installed: run scripts/install-deps"
done

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
contents=$(dpkg-deb -c "$deb")
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for file in ./usr/bin/tc8018 ./usr/bin/tc8018-sim ./usr/share/applications/tc8018.desktop \
            ./usr/share/icons/hicolor/scalable/apps/tc8018.svg \
            ./usr/share/metainfo/org.example.tc8018.metainfo.xml \
            ./usr/share/doc/tc8018/copyright ./usr/share/doc/tc8018/changelog.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

# The viewer travels in the same package.
grep -q libqt6svg6 <<<"$depends" || fail "Depends lacks libqt6svg6: $depends"
for file in ./usr/bin/tc8018-view ./usr/share/applications/tc8018-view.desktop \
            ./usr/share/icons/hicolor/scalable/apps/tc8018-view.svg \
            ./usr/share/man/man1/tc8018-view.1.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

# So does the publisher, with its user service and the service's example settings.
grep -q libmosquitto1 <<<"$depends" || fail "Depends lacks libmosquitto1: $depends"
for file in ./usr/bin/tc8018-publish ./usr/share/man/man1/tc8018-publish.1.gz \
            ./usr/lib/systemd/user/tc8018-publish.service \
            ./usr/share/doc/tc8018/examples/publish.conf \
            ./usr/share/doc/tc8018/examples/publish-influx.conf; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

# The system services: the recorder's and the publisher's template units, the recorder's
# example settings, and the services' users, which the postinst makes.
if grep -q ' ./usr/bin/tc8018-record$' <<<"$contents"; then
  for file in ./usr/lib/systemd/system/tc8018-record@.service ./usr/share/man/man1/tc8018-record.1.gz \
              ./usr/share/doc/tc8018/examples/record.conf; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
  done
fi
# The web front end, its service, example settings and alerting rules.
grep -q libmicrohttpd <<<"$depends" || fail "Depends lacks libmicrohttpd: $depends"
for file in ./usr/bin/tc8018-web ./usr/share/man/man1/tc8018-web.1.gz \
            ./usr/lib/systemd/system/tc8018-web@.service \
            ./usr/share/doc/tc8018/examples/web.conf ./usr/share/doc/tc8018/examples/tc8018-web.rules.yml; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
for file in ./usr/lib/systemd/system/tc8018-publish@.service ./usr/lib/sysusers.d/tc8018.conf; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q '^\./postinst$' || fail "the package has no postinst to make the services' users"

status=0
lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || status=$?
if grep -E '^[EW]: ' "$out/lintian.log"; then
  fail "lintian reports the errors and warnings above"
fi
[ "$status" -eq 0 ] || { cat "$out/lintian.log"; fail "lintian could not check the package (exit $status)"; }

root=$out/root
dpkg-deb -x "$deb" "$root"
# Each system unit's user is one that the package's users file makes on a system without it.
mkdir -p "$root/etc"
systemd-sysusers --root="$root" --dry-run tc8018.conf >"$out/sysusers.log" 2>&1 ||
  { cat "$out/sysusers.log"; fail "systemd-sysusers rejects the package's users"; }
for unit in "$root"/usr/lib/systemd/system/*.service; do
  user=$(sed -n 's/^User=//p' "$unit")
  [ -z "$user" ] || grep -q "Creating user '$user'" "$out/sysusers.log" ||
    { cat "$out/sysusers.log"; fail "$(basename "$unit") runs as $user, whom the package does not make"; }
done
desktop_files=("$root"/usr/share/applications/*.desktop)
for entry in "${desktop_files[@]}"; do
  report=$(desktop-file-validate "$entry" 2>&1) || true
  [ -z "$report" ] || { echo "$report"; fail "desktop-file-validate rejects $(basename "$entry")"; }
done
# Fails unless appstreamcli, run with the arguments given, reports no error and no warning.
appstream_accepts() {
  local status=0
  appstreamcli "$@" --no-net >"$out/appstream.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -E '^\s*[EW]: ' "$out/appstream.log"; then
    cat "$out/appstream.log"
    fail "appstreamcli $* rejects the AppStream data"
  fi
}
for metainfo in "$root"/usr/share/metainfo/*.xml; do
  appstream_accepts validate "$metainfo"
done
# validate-tree also checks the metainfo against the installed desktop entry and icon.
appstream_accepts validate-tree "$root"

# Every program has a manual page, and the page of each program with options describes
# every option that its --help lists.
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  page=$root/usr/share/man/man1/$name.1.gz
  [ -f "$page" ] || fail "$name has no manual page"
  [ "$name" = tc8018 ] && continue
  help=$(QT_QPA_PLATFORM=offscreen timeout 20 "$program" --help) || fail "$name --help failed"
  items=$(zcat "$page" | grep '^\.IX Item')
  for option in $(grep -oE -- '(^|[ ,])--[a-z][a-z0-9-]*' <<<"$help" | tr -d ' ,'); do
    grep -qE -- "(\"|, )$option( |\"|,)" <<<"$items" ||
      fail "the manual page of $name does not describe $option"
  done
done

echo "PASS: $(basename "$deb") depends on $depends; lintian, appstreamcli and" \
     "desktop-file-validate accept it (desktop entries: ${#desktop_files[@]}); every program has its page"
