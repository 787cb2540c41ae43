#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The zip's publisher as a Windows service under Wine, against mosquitto on this side:
# --install-service for settings under C:\ProgramData\tc8018\publish, "net start" and a
# data file's backlog at the broker, "net stop" saving the state in the service's folder
# (a second start sends no row again), a killed service started again that loses no row,
# its notices in the event log, the rows that the recorder's service logs from the simulated
# module on COM1 published as they come, each once, wrong settings told as the service's
# exit code 2, and --remove-service and --remove-all-services.
#   tst_publish_service_windows.sh ZIP SIMULATOR PREFIX PORTS
# PREFIX is a Wine prefix mapping COM1 to PORTS/com1; the test runs in a copy of it.
set -euo pipefail
zip=$1 simulator=$2 prefix=$3 ports=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/xsession.sh" # wait_for, has_data_row

source "$here/tests/windows/prefix.sh"
command -v mosquitto >/dev/null || fail "mosquitto is not installed (scripts/install-deps)"

copy_prefix "$prefix" "$work/prefix"
unpack_program "$zip" tc8018-publish.exe
recorder=$(dirname "$program")/tc8018-record.exe
start_simulator "$simulator" "$ports/com1"
start_broker
subscribe 'tc8018/oven/row' "$work/sub.log"
subscribe 'tc8018/live/row' "$work/live.log"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset WINEPATH DISPLAY
source "$here/tests/windows/services.sh"
boot
logged() { grep -qF -- "$1" "$work/services.log"; }

# The logger's data file, with a backlog of rows a minute apart.
data=$work/prefix/drive_c/derider/data/8018.txt
write_run "$data" 2000
config=$work/prefix/drive_c/ProgramData/tc8018/publish
mkdir -p "$config"
printf '# the service under Wine\nhost = 127.0.0.1\nport = %s\nid = oven\nfile = c:\\derider\\data\\8018.txt\n' \
  "$port" >"$config/oven.conf"
name=tc8018-publish-oven
key="HKLM\\System\\CurrentControlSet\\Services\\$name"
source_key="HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\$name"
offsets() { grep "^tc8018/${2:-oven}/row " "$work/${1:-sub}.log" | sed -n 's/.*"offset":\([0-9]*\).*/\1/p'; }
published() { offsets | sort -un | wc -l; }
has_published() { [ "$(published)" -ge "$1" ]; }
state_file() { find "$config/oven" -name 'publish-*.json' 2>/dev/null | head -n 1; }
saved_offset() { sed -n 's/.*"offset": *\([0-9]*\).*/\1/p' "$(state_file)"; }

# Installed for the settings, with its event source and the publisher's --wait.
win install "$program" --install-service --settings 'C:\ProgramData\tc8018\publish\oven.conf' \
  || fail "--install-service failed"
output install | grep -q "^Installed the service $name for the settings C:\\\\ProgramData\\\\tc8018\\\\publish\\\\oven.conf, running as NT .*C:\\\\ProgramData\\\\tc8018\\\\publish\\\\oven and read in C:\\\\derider\\\\data\\." \
  || fail "--install-service: $(output install)"
win image reg query "$key" /v ImagePath || fail "no service key $key"
output image | grep -qF -- "tc8018-publish.exe\" --wait --settings \"C:\\ProgramData\\tc8018\\publish\\oven.conf\"" \
  || fail "the service's command: $(output image)"
win source reg query "$source_key" /v EventMessageFile || fail "no event source $source_key"
output source | grep -q 'tc8018-publish.exe' || fail "the event source's messages: $(output source)"

# Started, it publishes the backlog; stopped, it saves how far the broker has it.
win start net start "$name" || fail "net start failed: $(output start)"
[ "$(state "$name")" = RUNNING ] || fail "not running after net start: $(output query)"
wait_for 90 "not all 2000 rows at the broker within 90 s" has_published 2000 || fail "$(published) rows"
logged 'trace:eventlog:ReportEventW L"tc8018-publish: publishing C:/derider/data/8018.txt to the broker at 127.0.0.1:' \
  || fail "no start notice in the event log"
win stop net stop "$name" || fail "net stop failed"
wait_for 15 "the service did not stop within 15 s of net stop" in_state "$name" STOPPED || fail "not stopped"
[ "$(exit_codes)" = "0 0" ] || fail "exit codes after net stop: $(output query)"
[ -n "$(state_file)" ] || fail "no state file in C:\\ProgramData\\tc8018\\publish\\oven"
[ "$(saved_offset)" = "$(stat -c %s "$data")" ] || fail "the saved offset $(saved_offset) is not the file's end"
logged "trace:eventlog:ReportEventW L\"tc8018-publish: stopped: the broker at 127.0.0.1:$port has the rows of C:/derider/data/8018.txt up to byte $(saved_offset)." \
  || fail "no stop notice in the event log"

# Started again, it goes on from the saved state: the new rows once, none of the old again.
data_rows 2001 2100 >>"$data"
win start2 net start "$name" || fail "the second net start failed"
wait_for 60 "not the 100 new rows within 60 s of the second start" has_published 2100 || fail "$(published) rows"
[ "$(offsets | wc -l)" -eq 2100 ] || fail "rows sent again after a stop: $(offsets | wc -l) for 2100"

# Killed while it publishes a backlog, it loses no row, and sends again only rows after the
# state it saved, which it saves while the backlog goes out. Wine's service manager neither
# sees the end nor restarts the service (Windows does, after 10 s): here it restarts as at
# boot, which starts the service by itself, from the state saved before the kill.
saved_past() { [ "$(saved_offset)" -gt "$1" ]; }
end=$(stat -c %s "$data")
wait_for 15 "the 100 rows' state was not saved" saved_past $((end - 1)) || fail "state at $(saved_offset)"
data_rows 2101 22100 >>"$data"
wait_for 60 "not 1000 rows of the second backlog within 60 s" has_published 3100 || fail "$(published) rows"
wait_for 30 "no state saved while the backlog went out" saved_past "$end" || fail "state at $(saved_offset)"
win kill taskkill /f /im tc8018-publish.exe || fail "taskkill failed"
killed_at=$(published)
saved=$(saved_offset)
wineserver -k
wineserver -w
boot
wait_for 120 "not every row at the broker within 120 s of the boot after the kill" has_published 22100 \
  || fail "$(published) rows"
[ "$(state "$name")" = RUNNING ] || fail "not running after the boot: $(output query)"
offsets >"$work/offsets"
in_order "$work/offsets" || fail "rows out of order: $(head -c 300 "$work/offsets")"
resent=$(($(wc -l <"$work/offsets") - 22100))
first_again=$(sort -n "$work/offsets" | uniq -d | head -n 1)
[ -z "$first_again" ] || [ "$first_again" -ge "$saved" ] \
  || fail "row $first_again sent again, before the state saved at $saved"
win stop3 net stop "$name" || fail "net stop after the kill failed"
wait_for 15 "the service did not stop after the kill's restart" in_state "$name" STOPPED || fail "not stopped"

# Live: the recorder's service logs the simulated module's rows, and a second publisher's
# service, started once the file is there, publishes each row as it comes, once.
printf 'port = Com1\nrate = 10 second\ntest = live\nvin0 = Type K\n' >"$config/../live.conf"
printf 'host = 127.0.0.1\nport = %s\nid = live\nfile = C:\\ProgramData\\tc8018\\live\\8018.txt\n' \
  "$port" >"$config/live.conf"
live=$config/../live/8018.txt
win record "$recorder" --install-service --settings 'C:\ProgramData\tc8018\live.conf' || fail "the recorder's --install-service"
win live "$program" --install-service --settings 'C:\ProgramData\tc8018\publish\live.conf' || fail "the live --install-service"
win start5 net start tc8018-record-live || fail "net start of the recorder's service"
wait_for 40 "the recorder's service wrote no row within 40 s" has_data_row "$live" || fail "no live row"
win start6 net start tc8018-publish-live || fail "net start of the live publisher"
logged_rows() { grep -c '^[0-9][0-9]/' "$live"; }
live_published() { [ "$(offsets live live | sort -un | wc -l)" -eq "$(logged_rows)" ]; }
three_live() { [ "$(logged_rows)" -ge 3 ] && live_published; }
wait_for 90 "not 3 logged rows at the broker within 90 s" three_live || fail "$(offsets live live | wc -l) live rows"
win stop5 net stop tc8018-record-live || fail "net stop of the recorder's service"
wait_for 15 "the last logged row did not reach the broker" live_published || fail "rows missing"
win stop6 net stop tc8018-publish-live || fail "net stop of the live publisher"
[ "$(offsets live live | wc -l)" -eq "$(logged_rows)" ] || fail "logged rows published more than once"
live_rows=$(logged_rows)

# Wrong settings: the service ends at once with its exit code 2, told in the event log as
# an error, and stays stopped for a person to mend them.
printf 'format = csv\n' >>"$config/oven.conf"
win start4 net start "$name" || true
wait_for 15 "the service with wrong settings did not end" in_state "$name" STOPPED \
  || fail "running with wrong settings"
[ "$(exit_codes)" = "1066 2" ] || fail "exit codes with wrong settings: $(output query)"
logged 'err:eventlog:ReportEventW L"tc8018-publish: C:\\ProgramData\\tc8018\\publish\\oven.conf, line 6' \
  || fail "no settings error in the event log"

# Removed, with its event source; the settings and the state stay. --remove-all-services
# removes every publisher's service, and only those.
win remove "$program" --remove-service oven || fail "--remove-service failed"
output remove | grep -q "^Removed the service $name" || fail "--remove-service: $(output remove)"
! win query sc query "$name" || fail "the service is still there: $(output query)"
! win source reg query "$source_key" || fail "the event source is still there"
[ -n "$(state_file)" ] && [ -f "$config/oven.conf" ] || fail "the state or the settings are gone"
printf 'host = 127.0.0.1\n' >"$config/publish.conf"
win install2 "$program" --install-service --settings 'C:\ProgramData\tc8018\publish\publish.conf' \
  || fail "install publish.conf: $(output install2)"
win other sc create tc8018-record-kiln binPath= 'c:\windows\system32\cmd.exe' || fail "sc create"
win removeall "$program" --remove-all-services || fail "--remove-all-services failed"
output removeall | grep -q '^Removed the service tc8018-publish;' || fail "--remove-all-services: $(output removeall)"
! win query sc query tc8018-publish || fail "tc8018-publish is still there"
win query sc query tc8018-record-kiln || fail "--remove-all-services removed the recorder's service"
echo "PASS: the publisher as a service under Wine: 22100 rows, none again after net stop, $resent again after a kill at $killed_at, $live_rows rows of the recorder's service each once, wrong settings told, removed"
