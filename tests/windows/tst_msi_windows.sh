#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The Windows installer under Wine, in a fresh copy of the test prefix: its tables, an
# install with no user interface, the installed viewer on a log under c:\derider, the
# feature "Recorder service" added, an upgrade by a package of a higher version that keeps
# the recorder's services and settings, and the removal, which must remove the services and
# leave c:\derider and C:\ProgramData\tc8018 as they were.
# (tst_program_windows.sh runs the installed logger against the simulated module.)
#   tst_msi_windows.sh MSI ZIP PREFIX
set -euo pipefail
msi=$1 zip=$2 prefix=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/tests/windows/prefix.sh"
source "$here/scripts/lib/msi.sh"

table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }
property() { table "$1" Property | awk -F'\t' -v p="$2" '$1 == p { print $2 }'; }

# The tables: the same fixed upgrade code as the source, a per-machine install into
# Program Files, the four Start-menu shortcuts, and exactly the zip's files.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/{\1}/p' "$here/packaging/windows/tc8018.wxs")
[ "$(property "$msi" UpgradeCode)" = "$upgrade_code" ] || fail "upgrade code: $(property "$msi" UpgradeCode)"
[ "$(property "$msi" ALLUSERS)" = 1 ] || fail "not a per-machine package: $(table "$msi" Property)"
version=$(property "$msi" ProductVersion)
[ "$(property "$msi" Manufacturer)" = "The tc8018 developers" ] || fail "publisher: $(table "$msi" Property)"
table "$msi" Directory | grep -qP '^INSTALLDIR\tProgramFiles64Folder\ttc8018$' || fail "install folder: $(table "$msi" Directory)"
! table "$msi" Directory | grep -qi derider || fail "the package names c:\\derider: $(table "$msi" Directory)"
shortcuts=$(table "$msi" Shortcut | cut -f 3,5,9 | LC_ALL=C sort)
expected=$'Licence\t[INSTALLDIR]Licence.txt\t\nRead Me\t[INSTALLDIR]Read Me.txt\t\ntc8018\t[INSTALLDIR]tc8018.exe\ttc8018.ico\ntc8018 viewer\t[INSTALLDIR]tc8018-view.exe\ttc8018view.ico'
[ "$shortcuts" = "$expected" ] || fail "shortcuts: $shortcuts"
# The feature "Recorder service", off unless chosen, with the example settings that an
# upgrade never overwrites and the removal leaves, and the recorder's own actions.
table "$msi" Feature | grep -qP '^RecorderService\t\tRecorder service\t[^\t]*\t2\t1000\t' \
  || fail "no optional feature Recorder service: $(table "$msi" Feature)"
table "$msi" FeatureComponents | grep -qP '^RecorderService\tServiceSettings$' || fail "the feature's settings"
table "$msi" Component | grep -qP '^ServiceSettings\t[^\t]*\tDataFolder\t400\t' \
  || fail "the settings' component: $(table "$msi" Component | grep ServiceSettings)"
table "$msi" Directory | grep -qP '^DataFolder\tCommonAppDataFolder\ttc8018$' || fail "the settings' folder"
# The removal removes the recorder's and the publisher's services with the programs' own
# commands; an upgrade or a repair stops those that run before the files (the actions'
# library in the Binary table) and starts them after, or when it is rolled back, and
# removes the old version last.
actions=$(table "$msi" CustomAction | LC_ALL=C sort)
expected=$'InstallRecorderService\t3090\tRecorderExe\t--install-service --settings "[DataFolder]record.conf"\t
RemovePublisherServices\t3154\tPublisherExe\t--remove-all-services\t
RemoveRecorderServices\t3154\tRecorderExe\t--remove-all-services\t
StartTc8018Services\t3137\tServiceActions\tStartServices\t
StartTc8018ServicesOnRollback\t3393\tServiceActions\tStartServices\t
StopTc8018Services\t3137\tServiceActions\tStopServices\t'
[ "$actions" = "$expected" ] || fail "custom actions: $actions"
# The sequence's order from InstallInitialize on, with the conditions of the custom actions.
sequence=$(table "$msi" InstallExecuteSequence | sort -t$'\t' -k3 -n |
  awk -F'\t' '$3 >= 1500 { print $1 ($2 == "" ? "" : " if " $2) }')
expected='InstallInitialize
StartTc8018ServicesOnRollback if WIX_UPGRADE_DETECTED OR REINSTALL
StopTc8018Services if WIX_UPGRADE_DETECTED OR REINSTALL
ProcessComponents
UnpublishFeatures
RemoveRegistryValues
RemoveShortcuts
RemoveRecorderServices if REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE
RemovePublisherServices if REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE
RemoveFiles
InstallFiles
InstallRecorderService if &RecorderService=3
StartTc8018Services if WIX_UPGRADE_DETECTED OR REINSTALL
CreateShortcuts
WriteRegistryValues
RegisterUser
RegisterProduct
PublishFeatures
PublishProduct
InstallFinalize
RemoveExistingProducts'
[ "$sequence" = "$expected" ] || fail "the install sequence: $sequence"
msiinfo extract "$msi" Binary.ServiceActions >"$work/tc8018-msi-actions.dll"
grep -q '\] StopServices$' <(x86_64-w64-mingw32-objdump -p "$work/tc8018-msi-actions.dll") \
  || fail "the services' actions in the Binary table export no StopServices"
[ "$(property "$msi" ARPSIZE)" -gt 1000 ] || fail "estimated size: $(property "$msi" ARPSIZE)"
msiextract -C "$work/extracted" "$msi" >/dev/null
# msiextract puts the settings of C:\ProgramData\tc8018 beside the program's files.
mv "$work/extracted/tc8018/record.conf" "$work/record.conf" || fail "no example settings in the package"
cmp -s "$work/record.conf" "$here/packaging/windows/record.conf" || fail "the package's example settings"
mkdir "$work/zip" && unzip -q "$zip" -d "$work/zip"
diff <(cd "$work/extracted/tc8018" && find . -type f | LC_ALL=C sort) \
     <(cd "$work/zip"/*/ && find . -type f | LC_ALL=C sort) || fail "the package's files differ from the zip's"

copy_prefix "$prefix" "$work/prefix"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH WINEQT_QPA_PLATFORM DISPLAY
drive=$work/prefix/drive_c
installed="$drive/Program Files/tc8018"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The entries of Programs and Features named tc8018, as "name version publisher" lines.
entries() {
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { if (n == "tc8018") print n, v, p; n = v = p = "" }
    $1 == "DisplayName" { n = $3 } $1 == "DisplayVersion" { v = $3 }
    $1 == "Publisher" { p = substr($0, index($0, "REG_SZ") + 10) }
    END { if (n == "tc8018") print n, v, p }'
}
menu_links() { find "$drive" -path '*Start Menu/Programs/tc8018/*.lnk' -printf '%f\n' | LC_ALL=C sort; }

# The user's log, there before the install and to be there, unchanged, after the removal.
mkdir -p "$drive/derider/data" "$drive/derider/backup"
{
  printf 'Start,oven 1\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n'
  printf ',,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n'
  printf '12/18/2026,09:10,+0810.5,,,,,,,\r\n12/18/2026,09:11,+0811.5,,,,,,,\r\nStop,oven 1\r\n'
} >"$drive/derider/data/8018.txt"
cp "$drive/derider/data/8018.txt" "$drive/derider/backup/8018.bak"
cp -a "$drive/derider" "$work/derider-before"

wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i exited $?"
[ -x "$installed/tc8018.exe" ] || fail "no tc8018.exe in Program Files\\tc8018"
[ "$(entries)" = "tc8018 $version The tc8018 developers" ] || fail "uninstall entry: $(entries)"
[ "$(menu_links)" = $'Licence.lnk\nRead Me.lnk\ntc8018 viewer.lnk\ntc8018.lnk' ] || fail "Start menu: $(menu_links)"

[ -n "$(wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '$1 == "EstimatedSize"')" ] \
  || fail "no EstimatedSize in the uninstall entry"
services() { wine reg query 'HKLM\System\CurrentControlSet\Services' 2>/dev/null | tr -d '\r' | sed -n 's/.*\\Services\\\(tc8018-\(record\|publish\)[^\\]*\)$/\1/p' | LC_ALL=C sort | paste -sd ' '; }
[ -z "$(services)" ] || fail "services without the feature: $(services)"

# The feature added: the service for the example settings; then one of the recorder's own.
appdata=$drive/ProgramData/tc8018
wine msiexec /i "$(winepath -w "$msi")" ADDLOCAL=ALL /qn || fail "msiexec /i ADDLOCAL=ALL exited $?"
[ "$(services)" = tc8018-record ] || fail "services with the feature: $(services)"
cmp -s "$appdata/record.conf" "$here/packaging/windows/record.conf" || fail "the example settings: $(ls -l "$appdata")"
printf 'port = Com2\n' >"$appdata/kiln.conf"
(cd "$installed" && wine ./tc8018-record.exe --install-service --settings 'C:\ProgramData\tc8018\kiln.conf' >/dev/null) \
  || fail "--install-service of the installed recorder"
# And a publisher's service, made by the installed publisher, which keeps trying a broker
# that is not there (--wait).
mkdir -p "$appdata/publish"
nobody=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'host = 127.0.0.1\nport = %s\nid = line\n' "$nobody" >"$appdata/publish/line.conf"
install_publisher() {
  (cd "$installed" && wine ./tc8018-publish.exe --install-service --settings 'C:\ProgramData\tc8018\publish\line.conf' >/dev/null)
}
install_publisher || fail "--install-service of the installed publisher"
[ "$(services)" = "tc8018-publish-line tc8018-record tc8018-record-kiln" ] || fail "services: $(services)"
printf '# furnace 2, edited by its operator\n' >>"$appdata/record.conf"
mkdir "$work/appdata-before" && cp "$appdata"/*.conf "$work/appdata-before/"
# The settings as they were; beside them the services' folders, where Wine's service
# manager, which starts the services at its start as at boot, has them log.
same_settings() { diff <(cd "$appdata" && find . -maxdepth 1 -type f | LC_ALL=C sort) \
                       <(cd "$work/appdata-before" && find . -type f | LC_ALL=C sort) &&
                  for f in "$work/appdata-before"/*.conf; do cmp "$f" "$appdata/${f##*/}" || return 1; done; }

# The installed viewer, started from its own folder, reads the user's log.
list=$(cd "$installed" && wine ./tc8018-view.exe --list 'c:\derider\data\8018.txt' | tr -d '\r')
grep -Eq '^ +1 +2026-12-18 09:10 +2026-12-18 09:11 +2 +stop line +0 +oven 1 ' <<<"$list" || fail "run list: $list"

# A repair, which replaces the files, stops the services that run first and starts them
# again after. Wine's service manager, started again here as at boot, starts them all, and
# its standard error has the event log (tests/windows/services.sh): the publisher's notices
# tell each of its starts and stops.
source "$here/tests/windows/services.sh"
source "$here/scripts/lib/xsession.sh" # wait_for
wineserver -k 2>/dev/null || true
wineserver -w
boot
notices() { grep -c "trace:eventlog:ReportEventW L\"tc8018-publish: $1" "$work/services.log" || true; }
started() { [ "$(notices publishing)" -eq "$1" ]; }
wait_for 30 "the publisher's service did not start with the service manager" started 1 || fail "no start"
wine msiexec /i "$(winepath -w "$msi")" REINSTALL=ALL REINSTALLMODE=vamus /qn || fail "the repair exited $?"
wait_for 30 "the publisher's service did not start again after the repair" started 2 || fail "not started again"
[ "$(notices stopped:)" -eq 1 ] || fail "the repair did not stop the publisher's service first"
in_state tc8018-publish-line RUNNING || fail "the publisher's service after the repair: $(output query)"
! wine reg query 'HKLM\Software\tc8018\Installer' >/dev/null 2>&1 || fail "the stopped services' names are left"

# A package of a higher version replaces this one in place: one entry, the new version.
next=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<<"$version")
build_msi "$work/extracted/tc8018" "$next" "$work/next.msi" "$work/tc8018-msi-actions.dll" \
  || fail "could not build the $next package"
wine msiexec /i "$(winepath -w "$work/next.msi")" /qn || fail "msiexec /i of $next exited $?"
[ "$(entries)" = "tc8018 $next The tc8018 developers" ] || fail "after the upgrade: $(entries)"
# The upgrade stopped the publisher's service before the files and started it after.
[ "$(notices stopped:)" -ge 2 ] && started 3 || fail "the upgrade did not stop and start the publisher's service"
[ -x "$installed/tc8018-view.exe" ] || fail "the upgrade left no tc8018-view.exe"
# The settings outlive the upgrade. Windows keeps the services too: the removal of the old
# version in an upgrade leaves them, and the feature stays chosen. Wine cannot show that:
# it removes the old version without telling it that an upgrade removes it, and does not
# carry the chosen features over; so here the feature and the services are made again.
same_settings || fail "the upgrade changed the settings in C:\\ProgramData\\tc8018"
wine msiexec /i "$(winepath -w "$work/next.msi")" ADDLOCAL=ALL /qn || fail "msiexec /i ADDLOCAL=ALL of $next exited $?"
(cd "$installed" && wine ./tc8018-record.exe --install-service --settings 'C:\ProgramData\tc8018\kiln.conf' >/dev/null) \
  || fail "--install-service of the upgraded recorder"
install_publisher || fail "--install-service of the upgraded publisher"
[ "$(services)" = "tc8018-publish-line tc8018-record tc8018-record-kiln" ] || fail "services after the upgrade: $(services)"
same_settings || fail "choosing the feature again changed the settings"

wine msiexec /x "$(winepath -w "$work/next.msi")" /qn || fail "msiexec /x exited $?"
[ ! -e "$installed" ] || fail "left after the removal: $(find "$installed")"
[ -z "$(entries)" ] || fail "uninstall entry left: $(entries)"
[ -z "$(menu_links)" ] || fail "Start menu entries left: $(menu_links)"
diff -r "$work/derider-before" "$drive/derider" || fail "the removal changed c:\\derider"
[ -z "$(services)" ] || fail "services left after the removal: $(services)"
same_settings || fail "the removal changed the settings in C:\\ProgramData\\tc8018"
[ -d "$appdata/record" ] && [ -d "$appdata/kiln" ] || fail "the removal took the services' folders"
echo "PASS: the package installs, its viewer reads c:\\derider, its service feature installs tc8018-record, a repair and the upgrade to $next stop and start the services that run, $next upgrades $version in place keeping the settings, and the removal removes the services and leaves c:\\derider and C:\\ProgramData\\tc8018 as they were"
