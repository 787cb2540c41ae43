#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The tc8018 developers

# Runs a Windows program under Wine, as ctest's emulator for the Windows build:
#   wine-run.sh PREFIX DLL_FOLDERS PROGRAM [ARGUMENTS...]
# PREFIX is the Wine prefix; DLL_FOLDERS the Unix folders of the Qt and MinGW runtime DLLs,
# separated by colons. Wine hands the program no QT_ variables, but WINEQT_ ones as QT_.
set -euo pipefail
export WINEPREFIX=$1
IFS=: read -ra folders <<<"$2"
shift 2
path=""
for folder in "${folders[@]}"; do path+="${path:+;}Z:${folder//\//\\}"; done
export WINEPATH=$path WINEDEBUG=${WINEDEBUG:--all}
export WINEQT_QPA_PLATFORM=${WINEQT_QPA_PLATFORM:-offscreen} WINEQT_FORCE_STDERR_LOGGING=1
# The offscreen platform reads fonts from one folder, not from Windows: the window tests
# measure their captions in the same face as on Linux.
export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-'Z:\usr\share\fonts\truetype\dejavu'}
exec wine "$@"
