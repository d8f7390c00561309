#!/usr/bin/env bash
# Turns the stack of a Windows crash report (logs/panic.log) into functions,
# files and lines, with the symbols the build kept apart:
#
#   scripts/windows_symbolize.sh x64|x86 SYMBOLS_FOLDER < panic.log
#
# SYMBOLS_FOLDER is build/windows-<arch>/symbols of the very build that
# crashed. A line "  0x... Pelquin.exe+0x1234" gets "  -> function at
# file:line" after it; other lines pass unchanged.
set -euo pipefail
case "${1:-}" in
  x64) tools=x86_64-w64-mingw32 ;;
  x86) tools=i686-w64-mingw32 ;;
  *) echo "usage: $0 x64|x86 SYMBOLS_FOLDER < panic.log" >&2; exit 2 ;;
esac
symbols=${2:?usage: $0 x64|x86 SYMBOLS_FOLDER < panic.log}

declare -A image_base
while IFS= read -r line; do
  printf '%s\n' "$line"
  [[ "$line" =~ ([^[:space:]]+\.(exe|dll))\+0x([0-9a-fA-F]+) ]] || continue
  module=${BASH_REMATCH[1]} offset=${BASH_REMATCH[3]}
  debug=$symbols/$module.debug
  [ -f "$debug" ] || continue
  if [ -z "${image_base[$module]:-}" ]; then
    image_base[$module]=$("$tools-objdump" -p "$debug" | awk '$1 == "ImageBase" { print $2; exit }')
  fi
  address=$(printf '0x%x' $((16#${image_base[$module]} + 16#$offset)))
  where=$("$tools-addr2line" -f -C -e "$debug" "$address" | paste -sd ' ' -)
  printf '      -> %s\n' "${where/ / at }"
done
