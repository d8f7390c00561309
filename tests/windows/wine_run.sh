#!/usr/bin/env bash
# Runs a Windows program of the x64 build under Wine, for CTest and test
# discovery (the build's CMAKE_CROSSCOMPILING_EMULATOR) and for the
# end-to-end scripts: no debug chatter, and a Wine prefix of our own unless
# the caller chose one. The program's exit code is this script's.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
# One prefix per user, reused: a new prefix takes seconds to set up.
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/pelquin-wine-$(id -u)}
exec wine "$@"
