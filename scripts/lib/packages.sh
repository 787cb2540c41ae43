# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The Debian packages each part of the work needs, and the one way every script installs
# them: only what is missing, through sudo when not root, waiting for another apt-get or
# dpkg on this machine rather than failing at once (sourced).

# Building, the Linux tests (the broker, the D-Bus session and the accessibility bus of the
# window tests, the spreadsheet and PDF checks of the exports, the web front end, its
# monitoring and browser tests), the demo, the package and its service units.
linux_packages=(
  build-essential cmake dpkg-dev file
  qt6-base-dev qt6-serialport-dev qt6-qpa-plugins qt6-svg-dev libqt6svg6
  xvfb xdotool x11-utils imagemagick desktop-file-utils openbox wmctrl
  fonts-dejavu-core fonts-comic-neue
  lintian appstream systemd
  mosquitto mosquitto-clients libmosquitto-dev libssl-dev openssl strace
  influxdb influxdb-client
  python3-pyatspi at-spi2-core dbus dbus-x11 dbus-daemon
  libreoffice-calc-nogui poppler-utils python3-pandas python3-openpyxl libxlsxwriter-dev locales
  libmicrohttpd-dev libsodium-dev prometheus chromium chromium-driver python3-selenium
)

# The benchmark's peers beside the programs it measures.
bench_packages=(python3-xlsxwriter)

# Cross-building Qt and the program for Windows, and running them under Wine.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine wine64 ninja-build dpkg-dev zip unzip xvfb xdotool imagemagick qt6-base-dev qt6-base-dev-tools
  wixl msitools librsvg2-bin libz-mingw-w64-dev
)

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
# sudo resets the environment, so the non-interactive setting goes through env.
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# apt-get update takes no lock timeout: waits up to 15 minutes for another one to finish.
apt_update() {
  local i out
  for i in $(seq 180); do
    if out=$(apt_get update -qq 2>&1); then return 0; fi
    grep -q 'Could not get lock' <<<"$out" || { echo "$out" >&2; return 1; }
    ((i % 6 == 1)) && echo "   ... another apt holds the package lists; waiting for it ($((i * 5)) s of at most 900 s)"
    sleep 5
  done
  echo "$out" >&2
  return 1
}

# Installs those of the named packages that are not installed yet; installs nothing, and
# asks for no password, when all of them are.
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${#missing[@]} Debian package(s): ${missing[*]}"
  echo "   updating the package lists"
  apt_update
  # apt's own lines, one per package unpacked and set up, say how far it is.
  local status
  apt_get install -y -q --no-install-recommends "${missing[@]}" |
    { grep --line-buffered -E '^(Unpacking|Setting up) ' || true; } | sed -u 's/^/   /'
  status=${PIPESTATUS[0]}
  return "$status"
}
