#!/usr/bin/env bash
# Runs a Windows program of the x64 build under Wine, for CTest and test
# discovery (the build's CMAKE_CROSSCOMPILING_EMULATOR) and for the
# end-to-end scripts: no debug chatter, and a Wine prefix of our own unless
# the caller chose one. The program's exit code is this script's.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
# One prefix per user, reused: a new prefix takes seconds to set up.
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/pelquin-wine-$(id -u)}
status=0
wine "$@" || status=$?
# The prefix's server outlives the program for a few seconds, tied to this
# program's display; the next program (under another virtual display) then
# finds no taskbar to put its icon in. Wait until it has ended.
timeout 30 wineserver -w || wineserver -k || true
exit "$status"
