#!/usr/bin/env bash
# The Windows build's end-to-end tests: Pelquin.exe and the stand-ins of one
# folder, x64 or x86, under Wine, driven from Linux (pelquin_wine.test.mjs).
# The x86 folder needs Wine's 32-bit loader (wine32, from Debian's i386
# packages) and a machine that runs 32-bit code, which make test's machines
# are not: run it by hand where both are there.
#
#   tests/windows/run_e2e.sh [FOLDER [NODE-TEST-OPTIONS...]]
#                                          (default: build/windows-x64/pelquin;
#   options such as --test-name-pattern=REGEX pick tests)
#
# The folder is copied first, so the run leaves nothing (logs/) in the one
# meant for Windows machines. Wine gets a prefix of its own in a temporary
# folder, removed at the end, and a virtual X display of its own (Xvfb):
# Wine makes no window without one, and "End task" and taskkill ask a
# program to end through its windows. The service itself runs without its
# desktop presence (enableUI false) except where a test says otherwise.
#
# Only one Pelquin runs per machine: every test first checks that no Linux
# Pelquin of the other tests is running (PELQUIN_LINUX_SERVICE_PATTERN, a
# pgrep -f pattern, names them).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
folder=$(cd "${1:-$repo/build/windows-x64/pelquin}" && pwd)
shift $(($# > 0 ? 1 : 0))

for tool in wine node openssl pgrep xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "run_e2e: $tool is missing" >&2; exit 2; }
done
if [ ! -d "$repo/tests/node_modules/socket.io-client" ]; then
  echo "run_e2e: tests/node_modules/socket.io-client is missing: run make setup" >&2
  exit 2
fi
[ -f "$folder/Pelquin.exe" ] || { echo "run_e2e: no Pelquin.exe in $folder" >&2; exit 2; }

# Everything below on the virtual display, Wine's own set-up too: the
# programs that make Wine's desktop start with the first program of a prefix.
if [ -z "${PELQUIN_E2E_ON_XVFB:-}" ]; then
  PELQUIN_E2E_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$folder" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pelquin-wine-e2e.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$folder" "$work/pelquin"
export PELQUIN_WINDOWS_DIR=$work/pelquin

# One Wine server for the whole run, not one per program; a new prefix takes
# seconds to set up (and says so on standard error): done here, before any
# test's clock runs.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot --init >/dev/null 2>&1

# Each test ends as failed after five minutes (the test file's own limit),
# so that a hang names its test. The runner's --test-timeout would limit the
# file as a whole too: twelve tests on a loaded machine take longer than
# one test's five minutes. The whole file: 18 minutes.
node --test --test-concurrency=1 --test-timeout=1080000 "$@" "$repo/tests/windows/pelquin_wine.test.mjs"
