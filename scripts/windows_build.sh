#!/usr/bin/env bash
# Builds the Windows folders (`make windows`):
#
#   scripts/windows_build.sh [x64] [x86]      (both when none is named)
#
# Installs the cross compilers and Wine when missing, cross-builds the
# libraries into their cache when missing (scripts/windows_setup.sh,
# scripts/windows_deps.sh), then configures and builds build/windows-<arch>,
# whose pelquin/ folder is laid out as an installed Pelquin, and checks that
# folder (scripts/windows_check_folder.sh). The shipped executables are
# stripped; their symbols stay in build/windows-<arch>/symbols, for
# scripts/windows_symbolize.sh to read a crash report with. The x64 build also builds the
# unit tests, which run under Wine (`xvfb-run -a ctest` in build/windows-x64:
# Wine makes windows only on a display); the x86 build cannot run on these
# machines and is only built and checked. The end-to-end tests of the x64
# folder are tests/windows/run_e2e.sh.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

arches=("$@")
if ((${#arches[@]} == 0)); then arches=(x64 x86); fi
for arch in "${arches[@]}"; do
  case "$arch" in
    x64|x86) ;;
    *) echo "usage: $0 [x64] [x86]" >&2; exit 2 ;;
  esac
done
jobs=${JOBS:-2}
if ((jobs > 2)); then jobs=2; fi   # the build machines' two cores are shared

started=$SECONDS
step() { echo "windows-build: $* ($((SECONDS - started)) s)"; }

step "setup"
bash scripts/windows_setup.sh
for arch in "${arches[@]}"; do
  step "libraries for $arch"
  bash scripts/windows_deps.sh "$arch"
done

# The push server's client script comes from npm (make setup), not from git.
if [ ! -f asset/socket.io.js ]; then
  echo "windows-build: asset/socket.io.js is missing: run make setup first" >&2
  exit 1
fi

for arch in "${arches[@]}"; do
  case "$arch" in
    x64) toolchain=cmake/mingw-x86_64.cmake tests=ON ;;
    x86) toolchain=cmake/mingw-i686.cmake tests=OFF ;;
  esac
  build=build/windows-$arch
  step "configure $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DPELQUIN_TESTS="$tests" >/dev/null
  step "build $build"
  cmake --build "$build" -j "$jobs"
  step "check $build/pelquin"
  bash scripts/windows_check_folder.sh "$arch" "$build/pelquin"
done
step "done"
