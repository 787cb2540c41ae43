#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The zip's recorder as a Windows service under Wine, against the simulated module on COM1:
# --install-service for a settings file under C:\ProgramData\tc8018, "net start", rows in
# the service's folder, its notices in the event log, "net stop" and its Stop line, a
# killed service started again, wrong settings told as the service's exit code 2, and
# --remove-service and --remove-all-services.
#   tst_service_windows.sh ZIP SIMULATOR PREFIX PORTS
# PREFIX is a Wine prefix mapping COM1 to PORTS/com1; the test runs in a copy of it.
set -euo pipefail
zip=$1 simulator=$2 prefix=$3 ports=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh" # wait_for, has_data_row

source "$here/tests/windows/prefix.sh"
fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$work"/*.out "$work/services.log"; do
    [ -f "$log" ] && { echo "--- $(basename "$log")"; tr -d '\r' <"$log"; } >&2
  done
  exit 1
}

copy_prefix "$prefix" "$work/prefix"
unpack_program "$zip" tc8018-record.exe
start_simulator "$simulator" "$ports/com1"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH DISPLAY
source "$here/tests/windows/services.sh"
boot

config=$work/prefix/drive_c/ProgramData/tc8018
mkdir -p "$config"
printf '# the service under Wine\nport = Com1\nrate = 10 second\ntest = oven 3\nvin0 = Type K\n' \
  >"$config/oven-3.conf"
name=tc8018-record-oven-3
key="HKLM\\System\\CurrentControlSet\\Services\\$name"
source_key="HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\$name"

# Installed for the settings, with its event source; a second install updates it.
win install "$program" --install-service --settings 'C:\ProgramData\tc8018\oven-3.conf' \
  || fail "--install-service failed"
output install | grep -q "^Installed the service $name for the settings C:\\\\ProgramData\\\\tc8018\\\\oven-3.conf, running as NT " \
  || fail "--install-service: $(output install)"
win image reg query "$key" /v ImagePath || fail "no service key $key"
output image | grep -qF -- "tc8018-record.exe\" --settings \"C:\\ProgramData\\tc8018\\oven-3.conf\"" \
  || fail "the service's command: $(output image)"
win account reg query "$key" /v ObjectName || fail "no account in $key"
output account | grep -Eq 'NT SERVICE\\tc8018-record-oven-3|NT AUTHORITY\\LocalService' \
  || fail "the service's account: $(output account)"
win source reg query "$source_key" /v EventMessageFile || fail "no event source $source_key"
output source | grep -q 'tc8018-record.exe' || fail "the event source's messages: $(output source)"
win reinstall "$program" --install-service --settings 'C:\ProgramData\tc8018\oven-3.conf' \
  || fail "a second --install-service failed"
output reinstall | grep -q "^Updated the service $name" || fail "second --install-service: $(output reinstall)"

# Started, it logs into its own folder as the window would.
data=$config/oven-3/8018.txt backup=$config/oven-3/8018.bak
win start net start "$name" || fail "net start failed"
[ "$(state "$name")" = RUNNING ] || fail "not running after net start: $(output query)"
wait_for 40 "no data row reached $backup within 40 s of the start" has_data_row "$backup" || fail "no row"
expected_start=$'Start,oven 3\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n,,Type K,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r'
[ "$(head -3 "$data")" = "$expected_start" ] || fail "start block: $(head -3 "$data" | cat -A)"
grep -q 'trace:eventlog:ReportEventW L"Recording \\"oven 3\\" from Com1 (COM1)' "$work/services.log" \
  || fail "no start notice in the event log"

# Stopped, with the Stop line in both files.
win stop net stop "$name" || fail "net stop failed"
wait_for 15 "the service did not stop within 15 s of net stop" in_state "$name" STOPPED \
  || fail "not stopped"
[ "$(exit_codes)" = "0 0" ] || fail "exit codes after net stop: $(output query)"
[ "$(tail -n 1 "$data")" = $'Stop,oven 3\r' ] || fail "stop line: $(tail -n 1 "$data" | cat -A)"
cmp -s "$data" "$backup" || fail "the backup file differs from the data file"
grep -q "trace:eventlog:ReportEventW L\"Stopped by the service's stop" "$work/services.log" \
  || fail "no stop notice in the event log"

# Killed, it leaves its run without a Stop line. Wine's service manager neither sees the
# end nor restarts the service (Windows does, after 10 s), and takes it for running until
# it restarts itself: here it restarts as at boot, which starts the service by itself, and
# the service begins a new run in the same files.
win start2 net start "$name" || fail "the second net start failed"
runs() { grep -c '^Start,oven 3' "$data"; }
has_runs() { [ "$(runs)" -eq "$1" ]; }
rows_after_start() { [ "$(runs)" -eq 2 ] && tail -n 1 "$data" | grep -q '^[0-9][0-9]/'; }
wait_for 40 "no row of the second run within 40 s" rows_after_start || fail "no second run"
win kill taskkill /f /im tc8018-record.exe || fail "taskkill failed"
[ "$(tail -n 1 "$data" | cut -c1-5)" != 'Stop,' ] || fail "a Stop line after the kill"
wineserver -k
wineserver -w
boot
wait_for 40 "no run within 40 s of the boot after the kill" has_runs 3 || fail "no third run"
[ "$(state "$name")" = RUNNING ] || fail "not running after the boot: $(output query)"
win stop3 net stop "$name" || fail "net stop after the kill failed"
wait_for 15 "the service did not stop after the kill's run" in_state "$name" STOPPED || fail "not stopped"
[ "$(tail -n 1 "$data")" = $'Stop,oven 3\r' ] || fail "stop line of the run after the kill"

# Wrong settings: the service ends at once with its exit code 2, told in the event log, and
# stays stopped for a person to mend them.
printf 'rate = 10 seconds\n' >>"$config/oven-3.conf"
win start4 net start "$name" || true
wait_for 15 "the service with wrong settings did not end" in_state "$name" STOPPED \
  || fail "running with wrong settings"
[ "$(exit_codes)" = "1066 2" ] || fail "exit codes with wrong settings: $(output query)"
grep -q 'err:eventlog:ReportEventW L"C:\\\\ProgramData\\\\tc8018\\\\oven-3.conf, line 6' \
  "$work/services.log" || fail "no settings error in the event log"

# Removed, with its event source; the settings and the files stay. --remove-all-services
# removes every recorder's service, and only those.
win remove "$program" --remove-service oven-3 || fail "--remove-service failed"
output remove | grep -q "^Removed the service $name" || fail "--remove-service: $(output remove)"
! win query sc query "$name" || fail "the service is still there: $(output query)"
! win source reg query "$source_key" || fail "the event source is still there"
[ -f "$data" ] && [ -f "$config/oven-3.conf" ] || fail "the files or the settings are gone"
printf 'port = Com2\n' >"$config/record.conf"
printf 'port = Com2\n' >"$config/kiln.conf"
win install2 "$program" --install-service --settings 'C:\ProgramData\tc8018\record.conf' || fail "install record.conf"
win install3 "$program" --install-service --settings 'C:\ProgramData\tc8018\kiln.conf' || fail "install kiln.conf"
win other sc create tc8018-other binPath= 'c:\windows\system32\cmd.exe' || fail "sc create"
win removeall "$program" --remove-all-services || fail "--remove-all-services failed"
[ "$(output removeall | grep -c '^Removed the service ')" -eq 2 ] || fail "--remove-all-services: $(output removeall)"
! win query sc query tc8018-record || fail "tc8018-record is still there"
! win query sc query tc8018-record-kiln || fail "tc8018-record-kiln is still there"
win query sc query tc8018-other || fail "--remove-all-services removed another service"
rows=$(grep -c '^[0-9][0-9]/' "$data")
echo "PASS: the recorder as a service under Wine: installed, $rows rows in 3 runs, stopped, killed and started again, wrong settings told, removed"
