#!/usr/bin/env bash
# The .deb holds the program, its desktop entry and icon, and depends on the Qt runtime.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
contents=$(dpkg-deb -c "$deb")
for lib in libqt6core6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || { echo "FAIL: Depends lacks $lib: $depends"; exit 1; }
done
for file in ./usr/bin/tc8018 ./usr/share/applications/tc8018.desktop \
            ./usr/share/icons/hicolor/scalable/apps/tc8018.svg; do
  grep -q " $file\$" <<<"$contents" || { echo "FAIL: the package lacks $file"; exit 1; }
done
# The viewer travels in the same package.
grep -q libqt6svg6 <<<"$depends" || { echo "FAIL: Depends lacks libqt6svg6: $depends"; exit 1; }
for file in ./usr/bin/tc8018-view ./usr/share/applications/tc8018-view.desktop \
            ./usr/share/icons/hicolor/scalable/apps/tc8018-view.svg; do
  grep -q " $file\$" <<<"$contents" || { echo "FAIL: the package lacks $file"; exit 1; }
done
echo "PASS: $(basename "$deb") depends on $depends"
