# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

"""What the tests that drive a window as a screen reader does share: bounded polls of the
accessibility tree, and the application of a process."""

import sys
import time

import pyatspi


def wait(what, find, seconds):
    """Polls for what find() returns, for at most the given seconds."""
    deadline = time.monotonic() + seconds
    error = ""
    while True:
        try:
            found = find()
        except Exception as e:  # the tree changes under us while windows come and go
            found, error = None, f" ({e})"
        if found:
            return found
        if time.monotonic() > deadline:
            sys.exit(f"FAIL: {what} within {seconds} s{error}")
        time.sleep(0.1)


def application(pid):
    """The application of the process on the accessibility bus, or None yet."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None
