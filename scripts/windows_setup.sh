#!/usr/bin/env bash
# Installs what the Windows build and its tests need, and only what is
# missing: Debian's mingw-w64 cross compilers (the posix thread model, which
# std::thread and std::mutex need), Wine to run the x64 build, NSIS for the
# installer, and the tools that cross-build the libraries from Debian's own
# source packages (scripts/windows_deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  mingw-w64-tools
  # wine32 is left out on purpose: these machines run no 32-bit code (the
  # kernel has IA-32 emulation off, so an i386 program fails with "Exec
  # format error"), and once wine32 is installed the wine command picks
  # its 32-bit loader, so the x64 build would not run either. wine with
  # wine64 alone runs the x64 build.
  wine wine64
  nsis
  # apt-get source, and the libraries' own builds.
  dpkg-dev perl make nasm cmake ninja-build pkg-config
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi

if ((${#missing[@]})); then
  echo "windows-setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  # No recommends: wine64 recommends wine32, which would pull in a whole
  # i386 userland these machines cannot run.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The toolchain files name the -posix compilers, but the libraries' own
# build systems call the plain x86_64-w64-mingw32-gcc: make that the posix
# one too, so every object in a build shares one thread model.
for triplet in x86_64-w64-mingw32 i686-w64-mingw32; do
  for tool in gcc g++ gfortran gnat; do
    name="$triplet-$tool"
    if update-alternatives --query "$name" >/dev/null 2>&1 &&
       [ "$(readlink -f "/usr/bin/$name")" != "$(readlink -f "/usr/bin/$name-posix")" ] &&
       [ -x "/usr/bin/$name-posix" ]; then
      echo "windows-setup: $name -> posix thread model"
      $sudo update-alternatives --quiet --set "$name" "/usr/bin/$name-posix"
    fi
  done
done
