#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# The command line's progress line: on a pseudo-terminal as standard error, --xlsx, --csv,
# --image, --alarms and --check on a run of 600,000 rows show a line rewritten in place
# (percentage, rows, time left, rate) and clear it at the end; through a pipe they write
# what they always wrote and nothing more, and on the terminal standard output is the same.
#   tst_viewer_progress.sh VIEWER
set -euo pipefail
viewer=$(realpath "$1")
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/scripts/lib/scratch.sh"
export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen

/usr/bin/python3 - "$work/big.txt" <<'PY'
import datetime, sys
when, step = datetime.datetime(2026, 1, 1), datetime.timedelta(seconds=10)
with open(sys.argv[1], "wb") as f:
    f.write(b"Start,kiln\r\nDate,Time,Vin0,Vin1,Vin2,Vin3,Vin4,Vin5,Vin6,Vin7\r\n"
            b",,Type K,Type J,Not Used,Not Used,Not Used,Not Used,Not Used,Not Used\r\n")
    lines = []
    for i in range(600000):
        lines.append(f"{when:%m/%d/%Y,%H:%M},+{i % 1000:04d}.5,-{i * 7 % 1000:04d}.1,,,,,,\r\n")
        when += step
        if len(lines) == 100000:
            f.write("".join(lines).encode())
            lines = []
    f.write("".join(lines).encode() + b"Stop,kiln\r\n")
PY
printf '[Vin0]\nwarningHigh=900\n' >"$work/limits.ini"

/usr/bin/python3 - "$viewer" "$work" <<'PY' || fail "the progress line"
import fcntl, os, pty, re, struct, subprocess, sys, termios

viewer, work = sys.argv[1], sys.argv[2]
log = f"{work}/big.txt"
modes = {
    "--xlsx": ([viewer, "--xlsx", "1", log, f"{work}/run.xlsx"], "writing run 1 as a workbook"),
    "--csv": ([viewer, "--csv", "1", log], "writing run 1 as CSV"),
    "--image": ([viewer, "--image", "1", log, f"{work}/run.png"], "reading run 1"),
    "--alarms": ([viewer, "--alarms", "1", log, "--limits", f"{work}/limits.ini"], "reading run 1"),
    "--check": ([viewer, "--check", log, "--limits", f"{work}/limits.ini"], "reading run 1"),
}


def on_terminal(command):
    """Runs the command with standard error on a pseudo-terminal of 120 columns."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    with open(f"{work}/stdout", "wb") as out:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
    os.close(slave)
    err = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's other side closed
            break
        if not chunk:
            break
        err += chunk
    os.close(master)
    return child.wait(), open(f"{work}/stdout", "rb").read(), err


def through_pipes(command):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, done.stdout, done.stderr


for mode, (command, what) in modes.items():
    status, out, err = through_pipes(command)
    tty_status, tty_out, tty_err = on_terminal(command)
    if status != tty_status:
        sys.exit(f"FAIL: {mode} exits {status} through a pipe, {tty_status} on a terminal")
    if mode == "--csv" and out != tty_out:
        sys.exit(f"FAIL: {mode} writes other output with its standard error on a terminal")
    if b"\r" in err or b"%" in err:
        sys.exit(f"FAIL: {mode} wrote progress through a pipe: {err[:300]!r}")
    # The terminal's bytes are the pipe's, after the progress line and its clearing.
    text = tty_err.decode()
    pattern = (re.escape(what) + r": \d+ % \([\d,]+ of 600,000 rows\)(, \d+ s left, [\d,]+ rows/s)?")
    lines = [l for l in re.split(r"\r", text) if re.match(r"(tc8018-view: )?" + pattern, l.strip())]
    # Every step shows its line at once; the workbook takes seconds, with its rate.
    if not lines or (mode == "--xlsx" and not any(re.search(r"s left, [\d,]+ rows/s", l) for l in lines)):
        sys.exit(f"FAIL: {mode} on a terminal showed no progress line for \"{what}\"" +
                 (" with the time left and rate" if mode == "--xlsx" else "") + f": {text[:500]!r}")
    # After the line is cleared (spaces over it), what the pipe got, the terminal's CR LF
    # for LF aside.
    clearings = list(re.finditer(r"\r +\r", text))
    rest = text[clearings[-1].end():] if clearings else text
    if rest.replace("\r\n", "\n") != err.decode():
        sys.exit(f"FAIL: {mode} left on the terminal {text[-300:]!r}, the pipe got {err!r}")
    print(f"PASS: {mode}: {len(lines)} progress lines on a terminal, e.g. {lines[len(lines) // 2]!r}; "
          f"through a pipe {err!r}")
PY
