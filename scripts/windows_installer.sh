#!/usr/bin/env bash
# Builds Pelquin's Windows installer with NSIS from a built Windows folder:
#
#   scripts/windows_installer.sh x64|x86 [FOLDER] [OUT_DIR]
#
# FOLDER defaults to build/windows-<arch>/pelquin (`make windows`), OUT_DIR
# to build/packages; the installer is OUT_DIR/Pelquin-setup-<arch>.exe. The
# installer takes only the files of a real installation from the folder
# (packaging/windows/pelquin.nsi names them), never the stand-ins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

arch=${1:-}
case "$arch" in
  x64|x86) ;;
  *) echo "usage: $0 x64|x86 [FOLDER] [OUT_DIR]" >&2; exit 2 ;;
esac
folder=${2:-$root/build/windows-$arch/pelquin}
out=${3:-$root/build/packages}

command -v makensis >/dev/null || {
  echo "windows-installer: makensis is missing: scripts/windows_setup.sh installs NSIS" >&2
  exit 1
}
[ -d "$folder" ] || { echo "windows-installer: no folder $folder (make windows builds it)" >&2; exit 1; }
folder=$(cd "$folder" && pwd)
# What the installer carries, each as a real file: a link into this
# machine's source tree would mean nothing on Windows.
for file in Pelquin.exe pelquin-cert.exe main.ico stop.bat asset vue/PelquinFrontEnd/dist/index.html; do
  if [ ! -e "$folder/$file" ] || [ -L "$folder/$file" ]; then
    echo "windows-installer: $folder/$file is missing or a link" >&2
    exit 1
  fi
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/^project(Pelquin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup=$out/Pelquin-setup-$arch.exe

makensis -V2 -INPUTCHARSET UTF8 -DARCH="$arch" -DSOURCE="$folder" -DVERSION="$version" \
         -DOUTFILE="$setup" "$root/packaging/windows/pelquin.nsi"
echo "$setup"
