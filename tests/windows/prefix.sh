# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# A copy of the test prefix for one test (sourced): copy_prefix FROM TO. The suites that run
# in the prefix meanwhile make and remove temporary folders in it, and a folder gone
# mid-copy fails the copy, so a failed copy is made again, a few times.
copy_prefix() {
  local from=$1 to=$2 try
  for try in 1 2 3 4; do
    rm -rf "$to"
    cp -a "$from" "$to" 2>/dev/null && return 0
    sleep 0.5
  done
  rm -rf "$to"
  cp -a "$from" "$to"
}
