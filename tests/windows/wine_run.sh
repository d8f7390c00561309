#!/usr/bin/env bash
# Runs a Windows program of either build under Wine, for CTest and test
# discovery (the build's CMAKE_CROSSCOMPILING_EMULATOR) and for the
# end-to-end scripts: no debug chatter, and a Wine prefix of our own unless
# the caller chose one. The program's exit code is this script's.
#
#   wine_run.sh [--end-server] PROGRAM [ARGS...]
#
# --end-server: wait (30 s at most) for the prefix's server to end after the
# program, then end it. A server outlives its last program for a few seconds,
# tied to that program's virtual display; a next program under another
# display then finds no taskbar to put its icon in. Never with a server
# started persistent (wineserver -p), as the end-to-end run does, where
# other programs still run: ending it would end them.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
# One prefix per user, reused: a new prefix takes seconds to set up.
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/pelquin-wine-$(id -u)}
end_server=0
if [ "${1:-}" = --end-server ]; then
  end_server=1
  shift
fi
status=0
wine "$@" || status=$?
if [ "$end_server" = 1 ]; then
  timeout 30 wineserver -w || wineserver -k || true
fi
exit "$status"
